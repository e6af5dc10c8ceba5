// Runs vorn_logic_test.js under node, in a context of its own that has no page.
// Usage: node vorn_logic_test_node.js path/to/vorn.js
var fs = require("fs");
var path = require("path");
var vm = require("vm");

var context = vm.createContext({});
vm.runInContext(fs.readFileSync(process.argv[2], "utf8"), context, {filename: "vorn.js"});
var testFile = path.join(__dirname, "vorn_logic_test.js");
vm.runInContext(fs.readFileSync(testFile, "utf8"), context, {filename: testFile});
var failures = vm.runInContext("runVornLogicTests()", context);
for (var i = 0; i < failures.length; i++) {
  console.log("FAIL " + failures[i]);
}
console.log(failures.length ? failures.length + " failed" : "vorn.js logic: all passed");
process.exit(failures.length ? 1 : 0);
