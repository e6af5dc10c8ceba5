// The drawing folder's web-view script.
//
// Written for the JScript engine of the shell's web view (Windows 98 to XP): ES3 only, no
// array extras, no trailing commas, no DOM Level 2 events. The first half is plain logic
// over a KelProps-like object and touches no page, so Windows Script Host (cscript) and
// the tests can load this file and call tessaryRows(props) themselves. The second half
// drives the page and runs only when the page calls tessaryStart().

var TESSARY_CUSTOM_FIELD_COUNT = 10;

var TESSARY_TEXT_FIELDS = [
  ["Title", "Title"],
  ["Subject", "Subject"],
  ["Author", "Author"],
  ["Comments", "Comments"],
  ["Keywords", "Keywords"],
  ["LastSavedBy", "Last saved by"],
  ["RevisionNumber", "Revision number"],
  ["HyperlinkBase", "Hyperlink base"]
];

var TESSARY_MONTHS = ["January", "February", "March", "April", "May", "June", "July",
                      "August", "September", "October", "November", "December"];

// A null BSTR reaches script as null, undefined or ""; blank text counts as no text. The blanks
// are the ones the shell's handlers trim (kelshell/blank_text.h), ECMAScript's white space and
// line terminators, spelt out: the web view's JScript has fewer of them in \s.
var TESSARY_BLANK = "[\\t\\n\\x0B\\f\\r \\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F" +
                    "\\u3000\\uFEFF]";
var TESSARY_BLANKS = new RegExp("^" + TESSARY_BLANK + "+|" + TESSARY_BLANK + "+$", "g");

function tessaryText(value) {
  if (value === null || value === undefined) {
    return "";
  }
  return String(value).replace(TESSARY_BLANKS, "");
}

function tessaryEscapeHtml(text) {
  return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
      .replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}

function tessaryCount(n, one, many) {
  return n + " " + (n == 1 ? one : many);
}

// EditingTime is in minutes and unrounded; 0 is what a drawing without the value gives.
function tessaryFormatEditingTime(minutes) {
  var value = Number(minutes);
  if (!(value > 0) || value == Infinity) {
    return "";
  }
  var total = Math.round(value);
  if (total < 1) {
    return "less than a minute";
  }
  var hours = Math.floor(total / 60);
  var rest = total - hours * 60;
  if (hours == 0) {
    return tessaryCount(rest, "minute", "minutes");
  }
  if (rest == 0) {
    return tessaryCount(hours, "hour", "hours");
  }
  return tessaryCount(hours, "hour", "hours") + " " + tessaryCount(rest, "minute", "minutes");
}

// An automation DATE as a number: days since 30 December 1899, the fraction the time of day
// (for days before that epoch the fraction still counts forward from midnight).
function tessaryDateFromOleDays(days) {
  var whole = days < 0 ? Math.ceil(days) : Math.floor(days);
  var millisecond = Math.round(Math.abs(days - whole) * 86400000);
  if (millisecond >= 86400000) {
    millisecond = 86399999;
  }
  var date = new Date(1899, 11, 30 + whole);
  date.setHours(Math.floor(millisecond / 3600000), Math.floor(millisecond / 60000) % 60,
                Math.floor(millisecond / 1000) % 60, millisecond % 1000);
  return date;
}

// Created and LastUpdated arrive in Windows' JScript as VT_DATE values (typeof "date"), which
// new Date() converts in local time. A Date object or the DATE's day count (what VBScript's
// CDbl gives, for hosts that cannot pass a VT_DATE to JScript) are taken as well.
function tessaryToDate(value) {
  if (value === null || value === undefined || value === "") {
    return null;
  }
  var date;
  if (typeof value == "number") {
    date = tessaryDateFromOleDays(value);
  } else if (typeof value == "object" && typeof value.getTime == "function") {
    date = new Date(value.getTime());
  } else {
    date = new Date(value);
  }
  var time = date.getTime();
  if (time != time) {
    return null;
  }
  // A drawing without the date gives a DATE the platform could not fill: day 0, 30 December 1899.
  if (date.getFullYear() < 1900) {
    return null;
  }
  return date;
}

function tessaryTwoDigits(n) {
  return n < 10 ? "0" + n : String(n);
}

function tessaryFormatDate(value) {
  var date = tessaryToDate(value);
  if (date === null) {
    return "";
  }
  return date.getDate() + " " + TESSARY_MONTHS[date.getMonth()] + " " + date.getFullYear() + ", " +
         tessaryTwoDigits(date.getHours()) + ":" + tessaryTwoDigits(date.getMinutes());
}

// One member of props; a member that cannot be read counts as empty, so that the other rows
// still show. (Wine's JScript, for one, cannot take a VT_DATE and throws on Created.)
function tessaryRead(props, name) {
  try {
    return props[name];
  } catch (e) {
    return null;
  }
}

function tessaryReadCustom(props, index) {
  try {
    return props.Custom(index);
  } catch (e) {
    return null;
  }
}

// The rows the page shows for the drawing last loaded into props, in display order; a field
// without a value gives no row. Each row is {label, value}, value being plain text.
function tessaryRows(props) {
  var rows = [];
  var i;
  var text;
  for (i = 0; i < TESSARY_TEXT_FIELDS.length; i++) {
    text = tessaryText(tessaryRead(props, TESSARY_TEXT_FIELDS[i][0]));
    if (text != "") {
      rows[rows.length] = {label: TESSARY_TEXT_FIELDS[i][1], value: text};
    }
  }
  for (i = 0; i < TESSARY_CUSTOM_FIELD_COUNT; i++) {
    text = tessaryText(tessaryReadCustom(props, i));
    if (text != "") {
      rows[rows.length] = {label: "Custom " + (i + 1), value: text};
    }
  }
  text = tessaryFormatEditingTime(tessaryRead(props, "EditingTime"));
  if (text != "") {
    rows[rows.length] = {label: "Editing time", value: text};
  }
  text = tessaryFormatDate(tessaryRead(props, "Created"));
  if (text != "") {
    rows[rows.length] = {label: "Created", value: text};
  }
  text = tessaryFormatDate(tessaryRead(props, "LastUpdated"));
  if (text != "") {
    rows[rows.length] = {label: "Last updated", value: text};
  }
  return rows;
}

// The rows as an HTML table; every text is escaped and line breaks in it are kept.
function tessaryRowsHtml(rows) {
  if (rows.length == 0) {
    return "";
  }
  var html = "<table class=\"props\" cellspacing=\"0\" cellpadding=\"0\">";
  for (var i = 0; i < rows.length; i++) {
    html += "<tr><td class=\"label\">" + tessaryEscapeHtml(rows[i].label) +
            "</td><td class=\"value\">" +
            tessaryEscapeHtml(rows[i].value).replace(/\r\n|\r|\n/g, "<br>") + "</td></tr>";
  }
  return html + "</table>";
}

// The rows as lines of "Label: value", for a console.
function tessaryRowsText(rows) {
  var lines = [];
  for (var i = 0; i < rows.length; i++) {
    lines[lines.length] = rows[i].label + ": " + rows[i].value.replace(/\r\n|\r|\n/g, " / ");
  }
  return lines.join("\r\n");
}

// The last component of a folder path, for the banner; the raw text when the shell has not
// substituted the path (the page opened as a plain file).
function tessaryFolderName(path) {
  var text = tessaryText(path).replace(/[\\\/]+$/, "");
  if (text == "" || text.charAt(0) == "%") {
    return "";
  }
  var cut = Math.max(text.lastIndexOf("\\"), text.lastIndexOf("/"));
  return cut >= 0 && cut < text.length - 1 ? text.substring(cut + 1) : text;
}

// ---- The page ----

var tessaryProps = null;
var tessaryPreview = null;
var tessaryTimer = 0;
var tessaryPreviewShown = true;

var TESSARY_MESSAGES = {
  start: "Point at a drawing or select it to see its preview and properties.",
  noProps: "The properties of drawings cannot be shown: the Tessary drawing objects " +
           "(kelinfo.dll) are not installed on this computer.",
  noPreview: "Previews cannot be shown: the Tessary preview control is not installed on " +
             "this computer.",
  folder: "This is a folder. Open it to see the drawings in it.",
  empty: "No drawing properties were found in this file.",
  failed: "The properties of this file could not be read."
};

function tessaryElement(id) {
  return document.getElementById(id);
}

function tessarySetText(id, text) {
  var element = tessaryElement(id);
  if (element) {
    element.innerHTML = tessaryEscapeHtml(text);
  }
}

function tessarySetShown(id, shown) {
  var element = tessaryElement(id);
  if (element) {
    element.style.display = shown ? "" : "none";
  }
}

function tessaryCreateProps() {
  try {
    return new ActiveXObject("kelinfo.KelProps");
  } catch (e) {
    return null;
  }
}

// The OBJECT element's own object is the control; it is null when the control could not be
// created (not registered, or refused by the zone's settings).
function tessaryPreviewControl() {
  var element = tessaryElement("KelPreview");
  try {
    if (element && element.object) {
      return element.object;
    }
  } catch (e) {
  }
  return null;
}

// Old engines give a percentage height inside a table cell no meaning: size the pane by hand.
function tessaryFitPane() {
  var pane = tessaryElement("PaneScroll");
  var height = document.body ? document.body.clientHeight : 0;
  if (pane && height > 0) {
    pane.style.height = height + "px";
  }
}

function tessaryStart() {
  tessaryFitPane();
  var name = "";
  try {
    name = tessaryText(tessaryElement("FileList").Folder.Title);
  } catch (e) {
  }
  if (name == "") {
    var pathElement = tessaryElement("FolderPath");
    if (pathElement) {
      name = tessaryFolderName(pathElement.innerText !== undefined ? pathElement.innerText
                                                                   : pathElement.textContent);
    }
  }
  tessarySetText("FolderTitle", name != "" ? name : "Drawing folder");

  tessaryProps = tessaryCreateProps();
  tessaryPreview = tessaryPreviewControl();
  tessarySetShown("PreviewFrame", tessaryPreview !== null);
  tessarySetText("PreviewNote", tessaryPreview !== null ? "" : TESSARY_MESSAGES.noPreview);
  tessaryShowNothing();
  tessaryShowFocused();
}

function tessaryShowNothing() {
  tessarySetText("DrawingName", "");
  tessarySetText("Properties", tessaryProps !== null ? TESSARY_MESSAGES.start : TESSARY_MESSAGES.noProps);
}

// The shell raises SelectionChanged for every step of a pointer sweep (hover selection in
// single-click mode): show the item once the pointer rests.
function tessaryOnSelectionChanged() {
  if (tessaryTimer) {
    window.clearTimeout(tessaryTimer);
  }
  tessaryTimer = window.setTimeout(tessaryTimerFired, 150);
}

function tessaryTimerFired() {
  tessaryTimer = 0;
  tessaryShowFocused();
}

function tessaryShowFocused() {
  var item = null;
  try {
    item = tessaryElement("FileList").FocusedItem;
  } catch (e) {
  }
  if (!item) {
    tessaryShowNothing();
    return;
  }
  if (item.IsFolder) {
    tessarySetText("DrawingName", item.Name);
    tessarySetText("Properties", TESSARY_MESSAGES.folder);
    return;
  }
  tessaryShow(item.Path, item.Name);
}

// Shows the drawing at path: its properties through KelProps, its picture through KelPreview.
function tessaryShow(path, name) {
  tessarySetText("DrawingName", name);
  if (tessaryPreview !== null) {
    try {
      tessaryPreview.KelName = path;
    } catch (e) {
    }
  }
  if (tessaryProps === null) {
    tessarySetText("Properties", TESSARY_MESSAGES.noProps);
    return;
  }
  var html;
  try {
    tessaryProps.Load(path);
    html = tessaryRowsHtml(tessaryRows(tessaryProps));
    if (html == "") {
      html = tessaryEscapeHtml(TESSARY_MESSAGES.empty);
    }
  } catch (e) {
    html = tessaryEscapeHtml(TESSARY_MESSAGES.failed);
  }
  var element = tessaryElement("Properties");
  if (element) {
    element.innerHTML = html;
  }
}

// Opens or closes a section of the pane; its arrow points down while it is open.
function tessaryToggleSection(bodyId, arrowId) {
  var body = tessaryElement(bodyId);
  var arrow = tessaryElement(arrowId);
  if (!body) {
    return;
  }
  var open = body.style.display == "none";
  body.style.display = open ? "" : "none";
  if (arrow) {
    arrow.src = "qzTessary.___files/" + (open ? "down.gif" : "right.gif");
  }
}

// The "Show preview" check box: a picture, as the pane's other controls are.
function tessaryTogglePreview() {
  tessaryPreviewShown = !tessaryPreviewShown;
  var box = tessaryElement("PreviewCheck");
  if (box) {
    box.src = "qzTessary.___files/" + (tessaryPreviewShown ? "chk-on.gif" : "chk-off.gif");
  }
  tessarySetShown("PreviewSection", tessaryPreviewShown);
}
