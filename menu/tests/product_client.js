// A late-bound client of the registered product, as a set-up page is one: creates the menu
// object and the probe by ProgID and asks both whether Lumex is installed.
// cscript reports an uncaught error by exiting 0 in silence, so every failure ends in Quit(1).
var failures = 0;

function check(what, actual, expected) {
    if (actual !== expected) {
        WScript.Echo("FAIL " + what + ": got <" + actual + "> (" + typeof actual +
                     "), expected <" + expected + ">");
        ++failures;
    }
}

function refused(progId) {
    try {
        new ActiveXObject(progId);
    } catch (e) {
        return true;
    }
    return false;
}

function run(mode) {
    if (mode == "unregistered") {
        check("TessaryMenu refused", refused("TessaryMenu.Tessary_Menu"), true);
        check("Probex refused", refused("Probex.LxProbex"), true);
        check("kelinfo refused", refused("kelinfo.KelProps"), true);
        return;
    }
    // Without the key: 0; with it: the integer 1, not the automation true value.
    var expected = mode == "lumex" ? 1 : 0;
    var menu = new ActiveXObject("TessaryMenu.Tessary_Menu");
    check("Tessary_Menu.IsLumexPresent", menu.IsLumexPresent(), expected);
    var versioned = new ActiveXObject("TessaryMenu.Tessary_Menu.1");
    check("versioned ProgID", typeof versioned, "object");
    var probe = new ActiveXObject("Probex.LxProbex");
    check("LxProbex.IsLumexPresent", probe.IsLumexPresent(), expected);
    check("InstallTessary", typeof probe.InstallTessary("C:\\no such folder"), "undefined");
    check("kelinfo created", typeof new ActiveXObject("kelinfo.KelProps"), "object");
}

try {
    run(WScript.Arguments(0));
} catch (e) {
    WScript.Echo("FAIL uncaught: " + e.message + " (" + (e.number >>> 0).toString(16) + ")");
    ++failures;
}
if (failures != 0) {
    WScript.Quit(1);
}
WScript.Echo("PASS");
WScript.Quit(0);
