// The drawing's summary properties as the shell's property system knows them: which key each one
// has, what type its value takes and which slot of the drawing's table it comes from. The
// property handler serves the store from this table, in its order; tools and tests name the
// properties from it.
#pragma once

#include <windows.h>
#include <propsys.h>

#include <cstddef>

#include "drawing/drawing.h"
#include "identifiers.h"

namespace kelshell {

// How a slot of the drawing's table becomes a property value.
enum class PropertyKind {
    kText,      // VT_LPWSTR
    kAuthors,   // VT_VECTOR | VT_LPWSTR: the text split on ';'
    kKeywords,  // VT_VECTOR | VT_LPWSTR: the text split on ';' and ','
    kDate,      // VT_FILETIME, UTC, from a real slot holding a local Julian day number
    kDuration,  // VT_UI8, 100-ns units, from a real slot holding days
};

// The shell's document properties are those of the summary-information property set; the
// system's propkey.h names them PKEY_Title, PKEY_Document_DateCreated and so on (mingw-w64's
// lacks most).
inline constexpr FMTID kSummaryInformation = {
    0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}};
inline constexpr PROPERTYKEY kKeyTitle = {kSummaryInformation, PIDSI_TITLE};
inline constexpr PROPERTYKEY kKeySubject = {kSummaryInformation, PIDSI_SUBJECT};
inline constexpr PROPERTYKEY kKeyAuthor = {kSummaryInformation, PIDSI_AUTHOR};
inline constexpr PROPERTYKEY kKeyKeywords = {kSummaryInformation, PIDSI_KEYWORDS};
inline constexpr PROPERTYKEY kKeyComment = {kSummaryInformation, PIDSI_COMMENTS};
inline constexpr PROPERTYKEY kKeyLastAuthor = {kSummaryInformation, PIDSI_LASTAUTHOR};
inline constexpr PROPERTYKEY kKeyRevisionNumber = {kSummaryInformation, PIDSI_REVNUMBER};
inline constexpr PROPERTYKEY kKeyTotalEditingTime = {kSummaryInformation, PIDSI_EDITTIME};
inline constexpr PROPERTYKEY kKeyDateCreated = {kSummaryInformation, PIDSI_CREATE_DTM};
inline constexpr PROPERTYKEY kKeyDateSaved = {kSummaryInformation, PIDSI_LASTSAVE_DTM};

// Tessary's own keys under FMTID_KelDrawing, which kelshell.propdesc describes (property ids 0
// and 1 are reserved for a property set's dictionary and code page).
inline constexpr PROPERTYKEY kKeyHyperlinkBase = {FMTID_KelDrawing, 2};
inline constexpr PROPERTYKEY kKeyCustom[drawing::kCustomFieldCount] = {
    {FMTID_KelDrawing, 3},  {FMTID_KelDrawing, 4},  {FMTID_KelDrawing, 5}, {FMTID_KelDrawing, 6},
    {FMTID_KelDrawing, 7},  {FMTID_KelDrawing, 8},  {FMTID_KelDrawing, 9}, {FMTID_KelDrawing, 10},
    {FMTID_KelDrawing, 11}, {FMTID_KelDrawing, 12},
};

struct DrawingProperty {
    const PROPERTYKEY* key;
    // The property description's canonical name.
    const wchar_t* name;
    PropertyKind kind;
    int slot;  // a drawing::TextSlot, or a drawing::RealSlot for dates and durations
};

inline constexpr DrawingProperty kDrawingProperties[] = {
    {&kKeyTitle, L"System.Title", PropertyKind::kText, drawing::kTitle},
    {&kKeySubject, L"System.Subject", PropertyKind::kText, drawing::kSubject},
    {&kKeyAuthor, L"System.Author", PropertyKind::kAuthors, drawing::kAuthor},
    {&kKeyKeywords, L"System.Keywords", PropertyKind::kKeywords, drawing::kKeywords},
    {&kKeyComment, L"System.Comment", PropertyKind::kText, drawing::kComments},
    {&kKeyLastAuthor, L"System.Document.LastAuthor", PropertyKind::kText, drawing::kLastSavedBy},
    {&kKeyRevisionNumber, L"System.Document.RevisionNumber", PropertyKind::kText,
     drawing::kRevisionNumber},
    {&kKeyDateCreated, L"System.Document.DateCreated", PropertyKind::kDate, drawing::kCreated},
    {&kKeyDateSaved, L"System.Document.DateSaved", PropertyKind::kDate, drawing::kLastUpdated},
    {&kKeyTotalEditingTime, L"System.Document.TotalEditingTime", PropertyKind::kDuration,
     drawing::kEditingTime},
    {&kKeyHyperlinkBase, L"Tessary.Drawing.HyperlinkBase", PropertyKind::kText,
     drawing::kHyperlinkBase},
    {&kKeyCustom[0], L"Tessary.Drawing.Custom1", PropertyKind::kText, drawing::kCustom0 + 0},
    {&kKeyCustom[1], L"Tessary.Drawing.Custom2", PropertyKind::kText, drawing::kCustom0 + 1},
    {&kKeyCustom[2], L"Tessary.Drawing.Custom3", PropertyKind::kText, drawing::kCustom0 + 2},
    {&kKeyCustom[3], L"Tessary.Drawing.Custom4", PropertyKind::kText, drawing::kCustom0 + 3},
    {&kKeyCustom[4], L"Tessary.Drawing.Custom5", PropertyKind::kText, drawing::kCustom0 + 4},
    {&kKeyCustom[5], L"Tessary.Drawing.Custom6", PropertyKind::kText, drawing::kCustom0 + 5},
    {&kKeyCustom[6], L"Tessary.Drawing.Custom7", PropertyKind::kText, drawing::kCustom0 + 6},
    {&kKeyCustom[7], L"Tessary.Drawing.Custom8", PropertyKind::kText, drawing::kCustom0 + 7},
    {&kKeyCustom[8], L"Tessary.Drawing.Custom9", PropertyKind::kText, drawing::kCustom0 + 8},
    {&kKeyCustom[9], L"Tessary.Drawing.Custom10", PropertyKind::kText, drawing::kCustom0 + 9},
};

inline constexpr size_t kDrawingPropertyCount =
    sizeof kDrawingProperties / sizeof kDrawingProperties[0];

// The row of `key`, or null for a key the drawing has no property for.
inline const DrawingProperty* find_drawing_property(REFPROPERTYKEY key) {
    for (const DrawingProperty& property : kDrawingProperties) {
        if (IsEqualPropertyKey(*property.key, key)) {
            return &property;
        }
    }
    return nullptr;
}

}  // namespace kelshell
