// The installed product seen by a script, as the web-view page and set-up pages see it:
//   installed_client.js installed DRAWING [preview]   every class creatable and answering
//   installed_client.js removed [preview]             no class creatable any more
// cscript reports an uncaught error by exiting 0 in silence, so every outcome ends in Quit(n).
var failures = 0;

function fail(text) {
    WScript.Echo("FAIL " + text);
    ++failures;
}

function check(what, actual, expected) {
    if (actual !== expected) {
        fail(what + ": got <" + actual + "> (" + typeof actual + "), expected <" + expected + ">");
    }
}

function create(progId) {
    try {
        return new ActiveXObject(progId);
    } catch (e) {
        return null;
    }
}

function progIds(withPreview) {
    var ids = ["kelinfo.KelProps", "kelinfo.KelProps.1", "Probex.LxProbex", "Probex.LxProbex.1",
               "TessaryMenu.Tessary_Menu", "TessaryMenu.Tessary_Menu.1"];
    if (withPreview) {
        ids.push("kelinfo.KelPreview", "kelinfo.KelPreview.1");
    }
    return ids;
}

function checkInstalled(drawing, withPreview) {
    var ids = progIds(withPreview);
    for (var i = 0; i < ids.length; ++i) {
        if (create(ids[i]) === null) {
            fail(ids[i] + " cannot be created");
        }
    }
    var props = create("kelinfo.KelProps");
    if (props !== null) {
        props.Load(drawing);
        check("KelProps Title", props.Title, "Installed deck");
        check("KelProps Author", props.Author, "Setup check");
    }
    var probe = create("Probex.LxProbex");
    if (probe !== null) {
        check("LxProbex.IsLumexPresent", probe.IsLumexPresent(), 0);
    }
    var menu = create("TessaryMenu.Tessary_Menu");
    if (menu !== null) {
        check("Tessary_Menu.IsLumexPresent", menu.IsLumexPresent(), 0);
    }
    if (withPreview) {
        var preview = create("kelinfo.KelPreview");
        if (preview !== null) {
            try {
                preview.KelName = drawing;
            } catch (e) {
                fail("KelPreview.KelName: " + e.message);
            }
        }
    }
}

function checkRemoved(withPreview) {
    var ids = progIds(withPreview);
    for (var i = 0; i < ids.length; ++i) {
        if (create(ids[i]) !== null) {
            fail(ids[i] + " can still be created");
        }
    }
}

var args = WScript.Arguments;
try {
    if (args.length >= 2 && args(0) == "installed") {
        checkInstalled(args(1), args.length > 2 && args(2) == "preview");
    } else if (args.length >= 1 && args(0) == "removed") {
        checkRemoved(args.length > 1 && args(1) == "preview");
    } else {
        fail("usage: installed_client.js installed DRAWING [preview] | removed [preview]");
    }
} catch (e) {
    fail("uncaught: " + e.message);
}
WScript.Echo(failures == 0 ? "PASS" : failures + " failed");
WScript.Quit(failures == 0 ? 0 : 1);
