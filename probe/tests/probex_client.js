// A late-bound client of LxProbex, as the folder's web-view page is one: creates it by both
// ProgIDs and calls both methods by name. The prefix it runs in has no Lumex.
// cscript reports an uncaught error by exiting 0 in silence, so every failure ends in Quit(1).
var failures = 0;

function check(what, actual, expected) {
    if (actual !== expected) {
        WScript.Echo("FAIL " + what + ": got <" + actual + "> (" + typeof actual +
                     "), expected <" + expected + ">");
        ++failures;
    }
}

function run(mode) {
    if (mode == "unregistered") {
        try {
            new ActiveXObject("Probex.LxProbex");
        } catch (e) {
            return;
        }
        check("creation after unregistration", "created", "refused");
        return;
    }
    var probe = new ActiveXObject("Probex.LxProbex");
    check("versioned ProgID", typeof new ActiveXObject("Probex.LxProbex.1"), "object");
    check("IsLumexPresent", probe.IsLumexPresent(), 0);
    check("InstallTessary", probe.InstallTessary("C:\\Tessary"), undefined);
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
