; Tessary's Windows installer: copies the distribution folder into Program Files, registers the
; product through TessaryMenu.dll (which registers probex.dll and kelinfo.dll beside it) and
; enters an uninstaller in Add or Remove Programs.
; makensis -DDIST_DIR=<folder> -DFILE_LIST=<dist_files.nsh> -DOUTFILE=<setup.exe> -DVERSION=<a.b.c.d>

!macro TessaryRequire name
  !ifndef ${name}
    !error "${name} must be defined (-D${name}=...)"
  !endif
!macroend
!insertmacro TessaryRequire DIST_DIR
!insertmacro TessaryRequire FILE_LIST
!insertmacro TessaryRequire OUTFILE
!insertmacro TessaryRequire VERSION

Unicode true
!include "LogicLib.nsh"
!include "${FILE_LIST}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessary"
; regsvr32's exit codes: 3 the module did not load, 4 no entry point, 5 the entry point failed.
!define REGSVR32 "$SYSDIR\regsvr32.exe"

Name "Tessary"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Tessary"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
; Registration writes HKEY_CLASSES_ROOT for every user of the machine.
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "Tessary"
VIAddVersionKey "FileDescription" "Tessary Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "Tessary"
VIAddVersionKey "LegalCopyright" "Copyright (C) Tessary"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Tessary"
  SetOutPath "$INSTDIR"
  !insertmacro TessaryInstallFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ClearErrors
  ExecWait '"${REGSVR32}" /s "$INSTDIR\TessaryMenu.dll"' $0
  ${If} ${Errors}
    StrCpy $0 "not started"
  ${EndIf}
  ${If} $0 != 0
    DetailPrint "Registering TessaryMenu.dll failed (regsvr32: $0)"
    ; The sibling registration is not rolled back by the module: remove what it did register.
    ExecWait '"${REGSVR32}" /u /s "$INSTDIR\TessaryMenu.dll"'
    !insertmacro TessaryRemoveFiles
    Delete "$INSTDIR\uninstall.exe"
    ; A process's current directory cannot be removed.
    SetOutPath "$TEMP"
    RMDir "$INSTDIR"
    MessageBox MB_OK|MB_ICONSTOP "Tessary could not be registered (regsvr32: $0)." /SD IDOK
    SetErrorLevel 3
    Abort
  ${EndIf}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tessary"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tessary"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; Unregistration needs TessaryMenu.dll's own class key to find its siblings, so it runs
  ; before any file goes; the module reports success even when parts were already gone.
  ExecWait '"${REGSVR32}" /u /s "$INSTDIR\TessaryMenu.dll"' $0
  DetailPrint "Unregistering TessaryMenu.dll: regsvr32 $0"
  ; Explorer may still hold the menu module or kelinfo.dll: such files go at the next restart.
  !insertmacro TessaryRemoveFiles
  Delete "$INSTDIR\uninstall.exe"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; Only the folder's own files were removed; anything else put there stays.
  RMDir /REBOOTOK "$INSTDIR"
  ${If} ${RebootFlag}
    MessageBox MB_YESNO|MB_ICONQUESTION "Some Tessary files are in use and will be removed when Windows restarts. Restart now?" /SD IDNO IDNO done
    Reboot
  done:
  ${EndIf}
SectionEnd
