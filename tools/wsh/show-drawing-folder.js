// What a drawing folder's web view shows for each drawing in a folder: the installed
// kelinfo.KelProps reads the drawing, and the web view's own script (vorn.js, the copy in the
// folder's support folder) makes the rows the page displays.
//
//   cscript //nologo show-drawing-folder.js VORN_JS FOLDER NAME...
//
// Prints, for each named file of FOLDER, its name and then one "  Label: value" line a row.
// (The names come from the caller: Wine's JScript cannot enumerate a folder's Files.) Exit 0, or 1 when the script or the objects cannot be used (cscript itself ends
// an uncaught script error silently with status 0, so every error is caught here).
var fileSystem = new ActiveXObject("Scripting.FileSystemObject");

function readText(path) {
  var file = fileSystem.OpenTextFile(path, 1);
  var text = file.ReadAll();
  file.Close();
  return text;
}

// Windows' JScript reads Created and LastUpdated as dates; Wine's cannot take a VT_DATE from a
// COM property at all. VBScript can, and hands the date on as its day count, which vorn.js
// accepts too. Without a VBScript host the two rows are left out, as the page would.
function dateReader() {
  try {
    var vb = new ActiveXObject("MSScriptControl.ScriptControl");
    vb.Language = "VBScript";
    // One procedure a property: Wine's ScriptControl.Run takes a single argument only.
    vb.AddCode("Function Created(o)\r\nCreated = CDbl(o.Created)\r\nEnd Function\r\n" +
               "Function LastUpdated(o)\r\nLastUpdated = CDbl(o.LastUpdated)\r\nEnd Function\r\n");
    return function (props, name) { return vb.Run(name, props); };
  } catch (e) {
    return null;
  }
}

// The members vorn.js reads, taken from the real object once.
function shownProps(props, readDate) {
  var shown = {};
  for (var i = 0; i < TESSARY_TEXT_FIELDS.length; i++) {
    shown[TESSARY_TEXT_FIELDS[i][0]] = tessaryRead(props, TESSARY_TEXT_FIELDS[i][0]);
  }
  var custom = [];
  for (var c = 0; c < TESSARY_CUSTOM_FIELD_COUNT; c++) {
    custom[c] = tessaryReadCustom(props, c);
  }
  shown.Custom = function (index) { return custom[index]; };
  shown.EditingTime = tessaryRead(props, "EditingTime");
  if (readDate) {
    shown.Created = readDate(props, "Created");
    shown.LastUpdated = readDate(props, "LastUpdated");
  } else {
    shown.Created = tessaryRead(props, "Created");
    shown.LastUpdated = tessaryRead(props, "LastUpdated");
  }
  return shown;
}

var status = 1;
try {
  if (WScript.Arguments.length < 3) {
    throw new Error("usage: cscript //nologo show-drawing-folder.js VORN_JS FOLDER NAME...");
  }
  eval(readText(WScript.Arguments(0)));
  var props = new ActiveXObject("kelinfo.KelProps");
  var readDate = dateReader();
  for (var n = 2; n < WScript.Arguments.length; n++) {
    var name = WScript.Arguments(n);
    props.Load(fileSystem.BuildPath(WScript.Arguments(1), name));
    var rows = tessaryRows(shownProps(props, readDate));
    WScript.Echo(name);
    if (rows.length == 0) {
      WScript.Echo("  (no drawing properties)");
    }
    for (var r = 0; r < rows.length; r++) {
      WScript.Echo("  " + rows[r].label + ": " + rows[r].value.replace(/\r?\n/g, " / "));
    }
  }
  status = 0;
} catch (e) {
  WScript.Echo("show-drawing-folder: " + (e.message || e.description || e) + " (" + e.number + ")");
}
WScript.Quit(status);
