; Tessary's Windows installer, one for 32-bit and 64-bit Windows. On 32-bit Windows it copies the
; 32-bit distribution folder into Program Files and registers it; on 64-bit Windows it copies the
; 64-bit folder into the 64-bit Program Files and the 32-bit folder into the 32-bit one, and
; registers each with the regsvr32 of its own architecture, so that 64-bit hosts (Explorer,
; cscript) and 32-bit ones each find modules they can load.
;
; Without administrator rights, or with /CurrentUser, it installs for the current user alone:
; into the user's own program folder (%LOCALAPPDATA%\Programs\Tessary, the shell's
; FOLDERID_UserProgramFiles; the 32-bit modules beside it in "Tessary (x86)" on 64-bit Windows),
; registered with regsvr32 /n /i:user into HKCU\Software\Classes and the user's own lists of
; approved extensions and preview handlers, and entered in the user's Add or Remove Programs
; (HKCU). The thumbnails, the preview pane, the folder command and the script objects work from
; there; the property columns and search do not, as the property system reads its handlers and
; schemas from the machine alone: the installer says so, and an install for all users adds them.
; The uninstaller removes the install it belongs to, the user's or the machine's. Registration goes through
; TessaryMenu.dll, which registers probex.dll and kelinfo.dll beside it, and, on Windows Vista and
; later, through kelshell.dll, the thumbnail provider, property handler and preview handler of
; today's shell; the shell is then told that file associations changed. The uninstaller is
; entered in Add or Remove Programs.
; makensis -DDIST_DIR=<32-bit folder> -DX64_DIST_DIR=<64-bit folder> -DFILE_LIST=<dist_files.nsh>
;          -DOUTFILE=<setup.exe> -DVERSION=<a.b.c.d> -DPUBLISHER=<name> -DCOPYRIGHT=<line>
;          -DUNINSTALLER=<uninstall.exe> [-DURL_INFO_ABOUT=<url>] [-DHELP_LINK=<url>]
;
; The uninstaller is built from this script in a pass of its own: WriteUninstaller writes the
; uninstaller from the running program's own image, resources included, so an uninstaller
; written by the installer would carry the installer's version block; changing it afterwards
; breaks the CRC of the data NSIS appends to the image. With -DUNINSTALLER_GENERATOR (instead of
; DIST_DIR, X64_DIST_DIR and UNINSTALLER) the script compiles into a program with the
; uninstaller's version block that writes the uninstaller beside itself ($EXEDIR\uninstall.exe)
; and quits; the installer then holds that file (-DUNINSTALLER=). dist/installer.cmake runs both
; passes.
;
; Exit codes, the same in silent mode (/S), where no message is shown:
;   0 installed (for all users, or for the current user alone);  1 cancelled by the user;
;   3 registration failed and was undone;
;   4 the uninstaller of an install for all users was run without administrator rights;
;   5 an earlier install elsewhere could not be removed;
;   6 installed on ARM64 Windows without Explorer's handlers: Explorer there is an ARM64 process,
;     which loads no x64 or x86 module, so only kelread.exe and the 32-bit modules (for 32-bit
;     programs) are installed and registered, as on 32-bit Windows.
;
; A test build (-DTESSARY_TEST_NATIVE_ARM64) takes every machine for native ARM64; the shipped
; installer has no such code, so nothing at run time (switch, variable) can make it believe so.

!macro TessaryRequire name
  !ifndef ${name}
    !error "${name} must be defined (-D${name}=...)"
  !endif
!macroend
!ifndef UNINSTALLER_GENERATOR
  !insertmacro TessaryRequire DIST_DIR
  !insertmacro TessaryRequire X64_DIST_DIR
  !insertmacro TessaryRequire UNINSTALLER
!endif
!insertmacro TessaryRequire FILE_LIST
!insertmacro TessaryRequire OUTFILE
!insertmacro TessaryRequire VERSION
!insertmacro TessaryRequire PUBLISHER
!insertmacro TessaryRequire COPYRIGHT

Unicode true
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"
!include "WinVer.nsh"
; TessaryInstallFiles SOURCE, TessaryRemoveFiles FOLDER, TESSARY_FILES_SIZE_KB and kelinfo's ids.
!include "${FILE_LIST}"

; Below HKLM for an install for all users, below HKCU for one of the current user's (SHCTX, as
; SetShellVarContext chose).
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessary"
; Beside InstallLocation (the folder of the modules of the system's own architecture, which holds
; the uninstaller), the folder of the 32-bit modules on 64-bit Windows.
!define LOCATION_X86_VALUE "InstallLocationX86"
!define EXIT_REGISTRATION_FAILED 3
!define EXIT_NOT_ADMINISTRATOR 4
!define EXIT_EARLIER_INSTALL_KEPT 5
!define EXIT_ARM64_WITHOUT_EXPLORER 6

Name "Tessary"
OutFile "${OUTFILE}"
; No InstallDir: .onInit chooses the default, so that it can tell a folder given with /D= (NSIS
; sets $INSTDIR from it before .onInit) from none.
; Registration for all users writes the machine's classes (HKLM\Software\Classes), which needs
; an administrator; "highest" has Windows ask an administrator to elevate and lets an account
; without the rights run as it is, which then installs for itself.
RequestExecutionLevel highest
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "Tessary"
VIFileVersion "${VERSION}"
!ifdef UNINSTALLER_GENERATOR
  ; The uninstaller is written from this program's image, and so carries this block.
  VIAddVersionKey "FileDescription" "Tessary uninstaller: removes Tessary"
  SilentInstall silent
!else
  VIAddVersionKey "FileDescription" "Tessary setup: installs Tessary"
!endif
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The folder of the 32-bit modules: $INSTDIR on 32-bit Windows.
Var Folder32
; 1 when the 64-bit modules are installed beside the 32-bit ones: on x64 Windows, not on ARM64
; Windows, where RunningX64 is true too (a 32-bit program runs under WOW64 there as well) but
; Explorer loads ARM64 modules only. Set by DetectArchitecture.
Var With64
; 1 for an install for the current user alone, 0 for one for all users. Set by ChooseScope (the
; installer) or un.ChooseScope (the uninstaller).
Var PerUser
; regsvr32's options for registering and unregistering in the install's scope.
Var RegisterFlags
Var UnregisterFlags

!macro TessaryRemoveIfEmpty path
  DeleteRegKey /ifempty HKCU "${path}"
!macroend

; Both the installer and the uninstaller need these; NSIS keeps the two sets of functions apart
; by the "un." prefix.
!macro TessaryShared un
  ; Sets With64. IsNativeARM64 asks IsWow64Process2 (Windows 10 1511 and later) for the native
  ; machine; before it there is no ARM64 Windows that runs x86 programs.
  Function ${un}DetectArchitecture
    StrCpy $With64 0
    ${If} ${RunningX64}
      StrCpy $With64 1
    ${EndIf}
!ifdef TESSARY_TEST_NATIVE_ARM64
    StrCpy $With64 0
!else
    ${If} ${IsNativeARM64}
      StrCpy $With64 0
    ${EndIf}
!endif
  FunctionEnd

  ; Sets the scope's registry root (SHCTX), regsvr32 options and, for the current user, the
  ; folders' shell variables, from PerUser. A user's registration is DllInstall's with "user":
  ; regsvr32 /n (no DllRegisterServer) /i:user.
  Function ${un}ApplyScope
    ${If} $PerUser == 1
      SetShellVarContext current
      StrCpy $RegisterFlags "/s /n /i:user"
      StrCpy $UnregisterFlags "/u /s /n /i:user"
    ${Else}
      SetShellVarContext all
      StrCpy $RegisterFlags "/s"
      StrCpy $UnregisterFlags "/u /s"
    ${EndIf}
  FunctionEnd

  ; Leaves 1 in $0 for a member of the Administrators group, else 0. UserInfo answers "Admin"
  ; for such an account (on Windows 9x always).
  Function ${un}IsAdministrator
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 == "Admin"
      StrCpy $0 1
    ${Else}
      StrCpy $0 0
    ${EndIf}
  FunctionEnd

  ; Sets Folder32 for $INSTDIR. On 64-bit Windows the 32-bit modules go to the same place under
  ; the 32-bit Program Files ("C:\Program Files\Tessary" gives "C:\Program Files (x86)\Tessary");
  ; a folder outside the 64-bit Program Files (the user's own program folder among them) gets a
  ; sibling named "<folder> (x86)".
  Function ${un}ChooseFolder32
    ${If} $With64 != 1
      StrCpy $Folder32 "$INSTDIR"
      Return
    ${EndIf}
    StrLen $0 "$PROGRAMFILES64"
    StrCpy $1 "$INSTDIR" $0
    StrCpy $2 "$INSTDIR" 1 $0
    ${If} $1 == "$PROGRAMFILES64"
    ${AndIf} $2 == "\"
      StrCpy $1 "$INSTDIR" "" $0
      StrCpy $Folder32 "$PROGRAMFILES32$1"
    ${Else}
      StrCpy $Folder32 "$INSTDIR (x86)"
    ${EndIf}
  FunctionEnd

  ; regsvr32 FLAGS on MODULE in $INSTDIR with the 64-bit regsvr32 (64-bit Windows only): with
  ; file-system redirection off, a 32-bit process's System32 is the 64-bit one. Push FLAGS, then
  ; MODULE. Leaves regsvr32's exit code in $0 (3 the module did not load, 4 no entry point, 5 it
  ; failed), and $OUTDIR at $TEMP.
  ; ExecWait starts regsvr32 in $OUTDIR, and what regsvr32 starts in turn inherits that working
  ; directory without being waited for (under Wine, SHChangeNotify starts the menu builder): a
  ; process's current directory cannot be removed, so it must not be a folder of Tessary's.
  Function ${un}Regsvr32Native64
    Exch $4
    Exch
    Exch $3
    SetOutPath "$TEMP"
    ${DisableX64FSRedirection}
    ClearErrors
    ExecWait '"$SYSDIR\regsvr32.exe" $3 "$INSTDIR\$4"' $0
    ${If} ${Errors}
      StrCpy $0 "not started"
    ${EndIf}
    ${EnableX64FSRedirection}
    Pop $3
    Pop $4
  FunctionEnd

  ; The same with the 32-bit regsvr32 (System32 of a 32-bit process) on Folder32.
  Function ${un}Regsvr32Wow32
    Exch $4
    Exch
    Exch $3
    SetOutPath "$TEMP"
    ClearErrors
    ExecWait '"$SYSDIR\regsvr32.exe" $3 "$Folder32\$4"' $0
    ${If} ${Errors}
      StrCpy $0 "not started"
    ${EndIf}
    Pop $3
    Pop $4
  FunctionEnd

  ; Explorer caches which handlers a file type has: SHChangeNotify(SHCNE_ASSOCCHANGED,
  ; SHCNF_IDLIST, NULL, NULL) makes it read the registry again, so that drawings get their
  ; thumbnails, columns and preview (or lose them) without a new logon.
  ; A process that the notification starts (under Wine, the desktop process) inherits the
  ; current directory, which must then not be a folder of Tessary's that is to be removed.
  Function ${un}NotifyAssociationsChanged
    SetOutPath "$TEMP"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  FunctionEnd

  ; kelinfo's DllUnregisterServer leaves its type library registered, and with it the Interface
  ; keys of its two interfaces, all naming kelinfo.dll. Once the module is unregistered and about
  ; to go, those keys go too, in the registry view of each architecture, below the classes of
  ; the install's scope (SHCTX: HKLM or HKCU, each with Software\Classes).
  Function ${un}RemoveKelinfoTypeLibrary
    ${If} $With64 == 1
      SetRegView 64
      DeleteRegKey SHCTX "Software\Classes\TypeLib\${KELINFO_LIBID}"
      DeleteRegKey SHCTX "Software\Classes\Interface\${KELINFO_IID_IKELPROPS}"
      DeleteRegKey SHCTX "Software\Classes\Interface\${KELINFO_IID_IKELPREVIEW}"
    ${EndIf}
    SetRegView 32
    DeleteRegKey SHCTX "Software\Classes\TypeLib\${KELINFO_LIBID}"
    DeleteRegKey SHCTX "Software\Classes\Interface\${KELINFO_IID_IKELPROPS}"
    DeleteRegKey SHCTX "Software\Classes\Interface\${KELINFO_IID_IKELPREVIEW}"
    SetRegView default
  FunctionEnd

  ; Unregistration keeps the parent keys that the scripts pass through (NoRemove: the file
  ; type's, the folder's, the shell's lists), as they may hold others' entries. In the user's
  ; hive they were made by the registration itself when they were not there: each goes again
  ; when nothing is left in it. The user's Software\Classes itself stays.
  Function ${un}RemoveEmptyUserParents
    ${If} $With64 == 1
      SetRegView 64
      Call ${un}RemoveEmptyUserParentsOfView
    ${EndIf}
    SetRegView 32
    Call ${un}RemoveEmptyUserParentsOfView
    SetRegView default
  FunctionEnd

  Function ${un}RemoveEmptyUserParentsOfView
    !insertmacro TessaryRemoveIfEmpty "Software\Classes\.kel\ShellEx"
    !insertmacro TessaryRemoveIfEmpty "Software\Classes\.kel"
    !insertmacro TessaryRemoveIfEmpty "Software\Classes\Directory\Shellex\ContextMenuHandlers"
    !insertmacro TessaryRemoveIfEmpty "Software\Classes\Directory\Shellex"
    !insertmacro TessaryRemoveIfEmpty "Software\Classes\Directory"
    !insertmacro TessaryRemoveIfEmpty "Software\Classes\CLSID"
    !insertmacro TessaryRemoveIfEmpty "Software\Classes\TypeLib"
    !insertmacro TessaryRemoveIfEmpty "Software\Classes\Interface"
    !insertmacro TessaryRemoveIfEmpty "Software\Classes\Software\Microsoft\Windows\CurrentVersion\ShellExtensions\Approved"
    !insertmacro TessaryRemoveIfEmpty "Software\Classes\Software\Microsoft\Windows\CurrentVersion\ShellExtensions"
    !insertmacro TessaryRemoveIfEmpty "Software\Classes\Software\Microsoft\Windows\CurrentVersion"
    !insertmacro TessaryRemoveIfEmpty "Software\Classes\Software\Microsoft\Windows"
    !insertmacro TessaryRemoveIfEmpty "Software\Classes\Software\Microsoft"
    !insertmacro TessaryRemoveIfEmpty "Software\Classes\Software"
    !insertmacro TessaryRemoveIfEmpty "Software\Microsoft\Windows\CurrentVersion\PreviewHandlers"
    !insertmacro TessaryRemoveIfEmpty "Software\Microsoft\Windows\CurrentVersion\Shell Extensions\Approved"
    !insertmacro TessaryRemoveIfEmpty "Software\Microsoft\Windows\CurrentVersion\Shell Extensions"
  FunctionEnd

  ; Unregisters both architectures (the module reports success even when parts were already
  ; gone), removes kelinfo's type library keys, the installed files, the uninstaller, the folders
  ; if nothing else was put there, and the Add or Remove Programs entry. Explorer may still hold
  ; the menu module or kelinfo.dll: such files go at the next restart.
  ; Each module is unregistered in the reverse order of registration, the 32-bit one first: where
  ; both architectures share one classes key (Wine does not redirect a 32-bit program's
  ; HKCU\Software\Classes\CLSID, as 64-bit Windows does), the keys name the 32-bit modules,
  ; registered last, and only the 32-bit TessaryMenu.dll can load the siblings they name.
  Function ${un}RemoveProduct
    ${If} ${AtLeastWinVista}
      Push $UnregisterFlags
      Push "kelshell.dll"
      Call ${un}Regsvr32Wow32
      DetailPrint "Unregistering the 32-bit kelshell.dll: regsvr32 $0"
      ${If} $With64 == 1
        Push $UnregisterFlags
        Push "kelshell.dll"
        Call ${un}Regsvr32Native64
        DetailPrint "Unregistering the 64-bit kelshell.dll: regsvr32 $0"
      ${EndIf}
    ${EndIf}
    Push $UnregisterFlags
    Push "TessaryMenu.dll"
    Call ${un}Regsvr32Wow32
    DetailPrint "Unregistering the 32-bit TessaryMenu.dll: regsvr32 $0"
    ${If} $With64 == 1
      Push $UnregisterFlags
      Push "TessaryMenu.dll"
      Call ${un}Regsvr32Native64
      DetailPrint "Unregistering the 64-bit TessaryMenu.dll: regsvr32 $0"
    ${EndIf}
    Call ${un}RemoveKelinfoTypeLibrary
    ${If} $PerUser == 1
      Call ${un}RemoveEmptyUserParents
    ${EndIf}
    ; A process's current directory cannot be removed.
    SetOutPath "$TEMP"
    ${If} $With64 == 1
      !insertmacro TessaryRemoveFiles "$Folder32"
      RMDir /REBOOTOK "$Folder32"
    ${EndIf}
    !insertmacro TessaryRemoveFiles "$INSTDIR"
    Delete "$INSTDIR\uninstall.exe"
    ${If} ${FileExists} "$INSTDIR\uninstall.exe"
      ; Run in place (_?=) by a new installer, which removes the uninstaller and its folder.
      RMDir "$INSTDIR"
    ${Else}
      RMDir /REBOOTOK "$INSTDIR"
    ${EndIf}
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    ${If} ${AtLeastWinVista}
      Call ${un}NotifyAssociationsChanged
    ${EndIf}
  FunctionEnd
!macroend
!ifdef UNINSTALLER_GENERATOR
!insertmacro TessaryShared "un."

; The uninstaller generator: writes the uninstaller beside itself, with this program's resources,
; and ends with exit code 0 (2 would be a cancelled install).
Function .onInit
  WriteUninstaller "$EXEDIR\uninstall.exe"
  SetErrorLevel 0
  Quit
FunctionEnd

; makensis needs an installer section; .onInit quits before any runs.
Section
SectionEnd
!else
!insertmacro TessaryShared ""

; An install for the current user alone with /CurrentUser, or when the account is no
; administrator's: without the rights nothing of the machine's can be written.
Function ChooseScope
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/CurrentUser" $1
  ${If} ${Errors}
    Call IsAdministrator
    ${If} $0 == 1
      StrCpy $PerUser 0
    ${Else}
      StrCpy $PerUser 1
    ${EndIf}
  ${Else}
    StrCpy $PerUser 1
  ${EndIf}
  Call ApplyScope
FunctionEnd

Function .onInit
  Call ChooseScope
  Call DetectArchitecture
  ${If} "$INSTDIR" != ""
    Return
  ${EndIf}
  ; Installing again goes to the earlier install's folder, unless that install left the 64-bit
  ; modules out (an earlier 32-bit-only install on 64-bit Windows lies in the 32-bit Program Files).
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $1 SHCTX "${UNINSTALL_KEY}" "${LOCATION_X86_VALUE}"
  ${If} $With64 == 1
  ${AndIf} $1 == ""
    StrCpy $0 ""
  ${EndIf}
  ${If} $0 != ""
    StrCpy $INSTDIR "$0"
  ${ElseIf} $PerUser == 1
    ; FOLDERID_UserProgramFiles, the documented place of a user's own programs.
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Tessary"
  ${ElseIf} $With64 == 1
    StrCpy $INSTDIR "$PROGRAMFILES64\Tessary"
  ${Else}
    StrCpy $INSTDIR "$PROGRAMFILES\Tessary"
  ${EndIf}
FunctionEnd

; An install in another folder is removed first, by its own uninstaller, so that no two copies are
; ever registered half over each other; if it cannot be removed, nothing is installed.
Function RemoveEarlierInstallElsewhere
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == ""
  ${OrIf} $0 == "$INSTDIR"
    Return
  ${EndIf}
  DetailPrint "Removing the earlier install in $0"
  ; _?= runs the uninstaller in place, so that ExecWait waits for it; it cannot delete itself then.
  ClearErrors
  ExecWait '"$0\uninstall.exe" /S _?=$0' $1
  ${If} ${Errors}
    StrCpy $1 "not started"
  ${EndIf}
  ReadRegStr $2 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 != 0
  ${OrIf} $2 != ""
    MessageBox MB_OK|MB_ICONSTOP "Tessary is already installed in $0 and could not be removed from there (uninstaller: $1). Remove it with Add or Remove Programs first, or install into $0 again." /SD IDOK
    SetErrorLevel ${EXIT_EARLIER_INSTALL_KEPT}
    Abort
  ${EndIf}
  Delete "$0\uninstall.exe"
  RMDir "$0"
FunctionEnd

Section "Tessary"
  Call ChooseFolder32
  Call RemoveEarlierInstallElsewhere

  ${If} $With64 == 1
    SetOutPath "$INSTDIR"
    !insertmacro TessaryInstallFiles "${X64_DIST_DIR}"
    SetOutPath "$Folder32"
    !insertmacro TessaryInstallFiles "${DIST_DIR}"
  ${Else}
    SetOutPath "$INSTDIR"
    !insertmacro TessaryInstallFiles "${DIST_DIR}"
  ${EndIf}
  ; Built by the uninstaller generator, with its own version block (and signature).
  File "/oname=$INSTDIR\uninstall.exe" "${UNINSTALLER}"

  ; The 64-bit modules first; a failure of either architecture undoes both. kelshell.dll needs
  ; Windows Vista: before it, the file is there but not registered.
  StrCpy $0 0
  ${If} $With64 == 1
    Push $RegisterFlags
    Push "TessaryMenu.dll"
    Call Regsvr32Native64
    StrCpy $1 "the 64-bit TessaryMenu.dll"
  ${EndIf}
  ${If} $0 == 0
    Push $RegisterFlags
    Push "TessaryMenu.dll"
    Call Regsvr32Wow32
    StrCpy $1 "the 32-bit TessaryMenu.dll"
  ${EndIf}
  ${If} $0 == 0
  ${AndIf} ${AtLeastWinVista}
    ${If} $With64 == 1
      Push $RegisterFlags
      Push "kelshell.dll"
      Call Regsvr32Native64
      StrCpy $1 "the 64-bit kelshell.dll"
    ${EndIf}
    ${If} $0 == 0
      Push $RegisterFlags
      Push "kelshell.dll"
      Call Regsvr32Wow32
      StrCpy $1 "the 32-bit kelshell.dll"
    ${EndIf}
    ${If} $0 == 0
      Call NotifyAssociationsChanged
    ${EndIf}
  ${EndIf}
  ${If} $0 != 0
    DetailPrint "Registering $1 failed (regsvr32: $0)"
    StrCpy $2 $0
    ; The modules do not roll back their siblings' registration: remove everything.
    Call RemoveProduct
    MessageBox MB_OK|MB_ICONSTOP "Tessary could not be registered: regsvr32 failed on $1 ($2). Nothing was installed." /SD IDOK
    SetErrorLevel ${EXIT_REGISTRATION_FAILED}
    Abort
  ${EndIf}

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Tessary"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
!ifdef URL_INFO_ABOUT
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLInfoAbout" "${URL_INFO_ABOUT}"
!endif
!ifdef HELP_LINK
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "HelpLink" "${HELP_LINK}"
!endif
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ${If} $With64 == 1
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "${LOCATION_X86_VALUE}" "$Folder32"
  ${Else}
    DeleteRegValue SHCTX "${UNINSTALL_KEY}" "${LOCATION_X86_VALUE}"
  ${EndIf}
  ; The product's icon, installed with the files.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tessary.ico"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as Add or Remove Programs shows it: every folder's files and the uninstaller.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  ${If} $With64 == 1
    ${GetSize} "$Folder32" "/S=0K" $1 $2 $3
    IntOp $0 $0 + $1
  ${EndIf}
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0

  ${If} $PerUser == 1
    DetailPrint "Installed for the current user alone, in $INSTDIR."
    DetailPrint "Property columns and search need an install for all users: the property system reads its handlers and schemas from the machine alone."
    MessageBox MB_OK|MB_ICONINFORMATION "Tessary was installed for you alone, in $INSTDIR: drawings get their thumbnails and preview in Explorer, the folder command and the script objects work.$\r$\n$\r$\nThe property columns, the details pane's properties and search need the machine's property system: an administrator can add them by installing Tessary for all users." /SD IDOK
  ${EndIf}
  ${If} ${RunningX64}
  ${AndIf} $With64 != 1
    DetailPrint "This is ARM64 Windows: Explorer there loads only ARM64 modules."
    DetailPrint "Installed kelread.exe and the 32-bit modules, which 32-bit programs can use."
    MessageBox MB_OK|MB_ICONINFORMATION "This computer runs Windows on ARM64. Explorer there loads only modules built for ARM64, and this Tessary has none: drawings get no thumbnails, property columns or preview in Explorer.$\r$\n$\r$\nkelread.exe and Tessary's 32-bit modules, which 32-bit programs can use, were installed in $INSTDIR." /SD IDOK
    SetErrorLevel ${EXIT_ARM64_WITHOUT_EXPLORER}
  ${EndIf}
SectionEnd
!endif

!ifdef UNINSTALLER_GENERATOR
; The uninstaller belongs to the current user's install when the user's own entry names its
; folder; else to the install for all users, which only an administrator may remove: without the
; rights, unregistration would fail part-way with nothing but regsvr32's exit code.
Function un.ChooseScope
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 == $INSTDIR
    StrCpy $PerUser 1
  ${Else}
    StrCpy $PerUser 0
    Call un.IsAdministrator
    ${If} $0 != 1
      MessageBox MB_OK|MB_ICONSTOP "Tessary was installed for all users of this computer and can only be removed by an administrator. Log on as an administrator and run this program again." /SD IDOK
      SetErrorLevel ${EXIT_NOT_ADMINISTRATOR}
      Quit
    ${EndIf}
  ${EndIf}
  Call un.ApplyScope
FunctionEnd

Function un.onInit
  Call un.ChooseScope
  Call un.DetectArchitecture
FunctionEnd

Section "Uninstall"
  ; $INSTDIR is the uninstaller's own folder; the 32-bit modules' folder is the recorded one.
  ReadRegStr $Folder32 SHCTX "${UNINSTALL_KEY}" "${LOCATION_X86_VALUE}"
  ${If} $Folder32 == ""
    Call un.ChooseFolder32
  ${EndIf}
  ; Unregistration needs TessaryMenu.dll's own class key to find its siblings, so it runs before
  ; any file goes. Only the folders' own files are removed; anything else put there stays.
  Call un.RemoveProduct
  ${If} ${RebootFlag}
    MessageBox MB_YESNO|MB_ICONQUESTION "Some Tessary files are in use and will be removed when Windows restarts. Restart now?" /SD IDNO IDNO done
    Reboot
  done:
  ${EndIf}
SectionEnd
!endif
