// Runs vorn_logic_test.js under Windows Script Host. Dates go in as day counts: Wine's JScript
// refuses VT_DATE values (E_NOTIMPL), and its Date has no getVarDate to make one.
// Usage: cscript //nologo vorn_logic_test_wsh.js vorn.js vorn_logic_test.js
var fileSystem = new ActiveXObject("Scripting.FileSystemObject");

function readText(path) {
  var file = fileSystem.OpenTextFile(path, 1);
  var text = file.ReadAll();
  file.Close();
  return text;
}

var exitCode = 1;
try {
  eval(readText(WScript.Arguments(0)));
  eval(readText(WScript.Arguments(1)));
  var failures = runVornLogicTests();
  for (var i = 0; i < failures.length; i++) {
    WScript.Echo("FAIL " + failures[i]);
  }
  WScript.Echo(failures.length ? failures.length + " failed" : "vorn.js logic: all passed");
  exitCode = failures.length ? 1 : 0;
} catch (e) {
  // An uncaught error would end cscript silently with status 0.
  WScript.Echo("ERROR " + (e.message || e.description || e));
}
WScript.Quit(exitCode);
