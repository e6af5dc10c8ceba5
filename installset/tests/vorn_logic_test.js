// The page script's plain logic against stand-in KelProps objects. Runs in two hosts with
// vorn.js loaded first: node (vorn_logic_test_node.js) and Windows Script Host
// (vorn_logic_test_wsh.js). ES3 only, like the script it tests.

var failures = [];

function check(what, actual, expected) {
  if (actual !== expected) {
    failures[failures.length] = what + ": got [" + actual + "], expected [" + expected + "]";
  }
}

// A date as an automation DATE's day count: days since 30 December 1899, time as the fraction.
function automationDate(year, month, day, hour, minute) {
  var midnight = Date.UTC(year, month - 1, day) - Date.UTC(1899, 11, 30);
  return Math.round(midnight / 86400000) + (hour * 60 + minute) / 1440;
}

function StandInProps(fields) {
  this.fields = fields;
  this.Title = fields.Title;
  this.Subject = fields.Subject;
  this.Author = fields.Author;
  this.Comments = fields.Comments;
  this.Keywords = fields.Keywords;
  this.LastSavedBy = fields.LastSavedBy;
  this.RevisionNumber = fields.RevisionNumber;
  this.HyperlinkBase = fields.HyperlinkBase;
  this.EditingTime = fields.EditingTime === undefined ? 0 : fields.EditingTime;
  this.Created = fields.Created === undefined ? 0 : fields.Created;
  this.LastUpdated = fields.LastUpdated === undefined ? 0 : fields.LastUpdated;
}

// Like the real object: any index answers, out of range gives a null string.
StandInProps.prototype.Custom = function (index) {
  var custom = this.fields.Custom || [];
  return index >= 0 && index < custom.length ? custom[index] : null;
};

function rowsAsText(rows) {
  var parts = [];
  for (var i = 0; i < rows.length; i++) {
    parts[parts.length] = rows[i].label + "=" + rows[i].value;
  }
  return parts.join("|");
}

function testFullDrawing() {
  var props = new StandInProps({
    Title: "Bridge deck, section A",
    Subject: "Structural",
    Author: "J. Marsh",
    Comments: "Revised after\r\nsite visit",
    Keywords: "deck; steel",
    LastSavedBy: "K. Lind",
    RevisionNumber: "7",
    HyperlinkBase: "http://plans.example/deck/",
    Custom: ["Phase 2", null, "", "   ", null, null, null, null, null, "Checked"],
    EditingTime: 125.4,
    Created: automationDate(2024, 3, 14, 9, 5),
    LastUpdated: automationDate(2024, 11, 2, 17, 40)
  });
  check("full drawing", rowsAsText(tessaryRows(props)),
        "Title=Bridge deck, section A|Subject=Structural|Author=J. Marsh|" +
        "Comments=Revised after\r\nsite visit|Keywords=deck; steel|Last saved by=K. Lind|" +
        "Revision number=7|Hyperlink base=http://plans.example/deck/|Custom 1=Phase 2|" +
        "Custom 10=Checked|Editing time=2 hours 5 minutes|Created=14 March 2024, 09:05|" +
        "Last updated=2 November 2024, 17:40");
}

function testDrawingWithoutProperties() {
  // What the real object reports for a missing file or a drawing without a property block.
  var props = new StandInProps({Title: null, Subject: "", Author: undefined});
  var rows = tessaryRows(props);
  check("no properties: rows", rows.length, 0);
  check("no properties: html", tessaryRowsHtml(rows), "");
}

// The blanks the shell's handlers count as no value give no row here either; a text with blanks
// around is shown trimmed.
function testBlankTexts() {
  var blanks = ["", " ", "   ", "\t", "\x0B\f", "\u00A0", "\u3000", "\r\n", "\n", "\u2028\u2029",
                "\u1680\u2000\u200A\u202F\u205F", "\uFEFF", " \t\u00A0\u3000\r\n"];
  for (var i = 0; i < blanks.length; i++) {
    var props = new StandInProps({Title: blanks[i], Author: blanks[i], Custom: [blanks[i]]});
    check("blank text " + i, rowsAsText(tessaryRows(props)), "");
  }
  var padded = new StandInProps({Title: "\u3000 Plan\u00A0\r\n", Custom: ["\tA  B\u2028"]});
  check("padded text", rowsAsText(tessaryRows(padded)), "Title=Plan|Custom 1=A  B");
  // Other characters are not blanks: the zero-width space and the next line control.
  var others = new StandInProps({Title: "\u200B", Subject: "\u0085"});
  check("not blanks", rowsAsText(tessaryRows(others)), "Title=\u200B|Subject=\u0085");
}

function testEditingTime() {
  var cases = [
    [0, ""], [-3, ""], [NaN, ""], [0.2, "less than a minute"], [0.5, "1 minute"],
    [1, "1 minute"], [59.4, "59 minutes"], [59.6, "1 hour"], [61, "1 hour 1 minute"],
    [2160, "36 hours"], [1441.5, "24 hours 2 minutes"]
  ];
  for (var i = 0; i < cases.length; i++) {
    check("editing time " + cases[i][0], tessaryFormatEditingTime(cases[i][0]), cases[i][1]);
  }
}

function testUnreadableMember() {
  // A member whose read throws gives no row; the others still show.
  var props = new StandInProps({Title: "Kept", EditingTime: 30});
  props.Custom = function (index) {
    throw new Error("Custom " + index + " cannot be read");
  };
  check("unreadable member", rowsAsText(tessaryRows(props)), "Title=Kept|Editing time=30 minutes");
}

function testDates() {
  check("date day 0 (absent)", tessaryFormatDate(0), "");
  check("date null", tessaryFormatDate(null), "");
  check("date before 1900", tessaryFormatDate(automationDate(1899, 12, 31, 12, 0)), "");
  check("date 1 January 1900", tessaryFormatDate(automationDate(1900, 1, 1, 0, 0)),
        "1 January 1900, 00:00");
  check("date noon", tessaryFormatDate(automationDate(2000, 1, 1, 12, 0)), "1 January 2000, 12:00");
  check("date leap day", tessaryFormatDate(automationDate(2000, 2, 29, 23, 59)),
        "29 February 2000, 23:59");
  check("date object", tessaryFormatDate(new Date(2009, 6, 4, 8, 3)), "4 July 2009, 08:03");
  check("date day count", tessaryFormatDate(36526.75), "1 January 2000, 18:00");
}

function testEscaping() {
  var html = tessaryRowsHtml([{label: "Comments", value: "<b>Tom & \"Jerry's\"</b>\nline 2"}]);
  check("escaped row", html,
        "<table class=\"props\" cellspacing=\"0\" cellpadding=\"0\"><tr><td class=\"label\">" +
        "Comments</td><td class=\"value\">&lt;b&gt;Tom &amp; &quot;Jerry&#39;s&quot;&lt;/b&gt;" +
        "<br>line 2</td></tr></table>");
  check("console text", tessaryRowsText([{label: "A", value: "x\r\ny"}, {label: "B", value: "z"}]),
        "A: x / y\r\nB: z");
}

function testFolderName() {
  check("folder name", tessaryFolderName("C:\\Plans\\Bridge deck\\"), "Bridge deck");
  check("folder name of a drive", tessaryFolderName("D:\\"), "D:");
  check("folder name unsubstituted", tessaryFolderName("%THISDIRPATH%"), "");
}

function runVornLogicTests() {
  testFullDrawing();
  testDrawingWithoutProperties();
  testBlankTexts();
  testEditingTime();
  testUnreadableMember();
  testDates();
  testEscaping();
  testFolderName();
  return failures;
}
