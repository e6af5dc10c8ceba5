// A late-bound client, as the folder's web-view page is one: creates KelProps by ProgID, loads
// the drawings that write_client_drawings wrote and reads every property.
// cscript reports an uncaught error by exiting 0 in silence, so every failure ends in Quit(1).
var failures = 0;

function check(what, actual, expected) {
    if (actual !== expected) {
        WScript.Echo("FAIL " + what + ": got <" + actual + "> (" + typeof actual +
                     "), expected <" + expected + ">");
        ++failures;
    }
}

function checkDate(what, value, year, month, day, hours, minutes) {
    var date = new Date(value);
    check(what + " year", date.getFullYear(), year);
    check(what + " month", date.getMonth() + 1, month);
    check(what + " day", date.getDate(), day);
    check(what + " hours", date.getHours(), hours);
    check(what + " minutes", date.getMinutes(), minutes);
}

var texts = {
    Title: "Ground floor plan", Subject: "Extension", Author: "J. Smith",
    Comments: "Second issue", Keywords: "plan; floor", LastSavedBy: "A. Jones",
    RevisionNumber: "7", HyperlinkBase: "http://example.com/"
};

function checkEmpty(props, what) {
    for (var name in texts) {
        check(what + " " + name, "" + props[name], "");
    }
    for (var i = 0; i < 10; ++i) {
        check(what + " Custom(" + i + ")", "" + props.Custom(i), "");
    }
    check(what + " EditingTime", props.EditingTime, 0);
}

function run(mode, directory) {
    if (mode == "unregistered") {
        try {
            new ActiveXObject("kelinfo.KelProps");
        } catch (e) {
            return;
        }
        check("creation after unregistration", "created", "refused");
        return;
    }

    var props = new ActiveXObject("kelinfo.KelProps");
    check("versioned ProgID", typeof new ActiveXObject("kelinfo.KelProps.1"), "object");
    checkEmpty(props, "new object");

    props.Load(directory + "\\full.kel");
    for (var name in texts) {
        check(name, props[name], texts[name]);
    }
    for (var i = 0; i < 10; ++i) {
        check("Custom(" + i + ")", props.Custom(i), "custom " + i);
    }
    check("Custom(-1)", "" + props.Custom(-1), "");
    check("Custom(10)", "" + props.Custom(10), "");
    check("EditingTime", props.EditingTime, 2160);
    checkDate("Created", props.Created, 2000, 1, 1, 12, 0);
    checkDate("LastUpdated", props.LastUpdated, 2000, 2, 29, 0, 0);

    props.Load(directory + "\\only author.kel");
    check("second drawing Author", props.Author, "Only me");
    check("second drawing Title", "" + props.Title, "");

    props.Load(directory + "\\missing.kel");
    checkEmpty(props, "missing file");
}

try {
    run(WScript.Arguments(0), WScript.Arguments.length > 1 ? WScript.Arguments(1) : "");
} catch (e) {
    WScript.Echo("FAIL uncaught: " + e.message + " (" + (e.number >>> 0).toString(16) + ")");
    ++failures;
}
if (failures != 0) {
    WScript.Quit(1);
}
WScript.Echo("PASS");
WScript.Quit(0);
