// Stand-ins for what the shell gives the template, so that the page runs in an ordinary browser:
// KelProps through ActiveXObject, the KelPreview control as the OBJECT element's object, and
// the folder's file list. The drawings are a fixed table.
//
// The page's address chooses the case: #select=NAME focuses that item at start;
// #objects=none leaves both drawing objects out, as on a computer without kelinfo.dll.

var standInDrawings = {
  "Bridge deck.kel": {
    fields: {
      Title: "Bridge deck, section A",
      Subject: "Structural steelwork",
      Author: "J. Marsh",
      Comments: "Revised after the site visit.\nBearings moved 40 mm east.",
      Keywords: "deck; steel; <bearings>",
      LastSavedBy: "K. Lind",
      RevisionNumber: "7",
      HyperlinkBase: "http://plans.example/deck/",
      Custom: ["Phase 2", null, "", null, null, null, null, null, null, "Checked & approved"],
      EditingTime: 1925.4,
      Created: 45365.37847222222,
      LastUpdated: 45598.73611111111
    },
    picture: "bridge"
  },
  "Site plan.kel": {
    fields: {Title: "Site plan", Author: "R. Okafor", EditingTime: 42, Created: 44927.5},
    picture: "plan"
  },
  "Empty.kel": {fields: {}, picture: null},
  "Notes.txt": {fields: {}, picture: null}
};

var standInItems = [
  {Name: "Archive", IsFolder: true},
  {Name: "Bridge deck.kel", IsFolder: false},
  {Name: "Empty.kel", IsFolder: false},
  {Name: "Notes.txt", IsFolder: false},
  {Name: "Site plan.kel", IsFolder: false}
];

function standInOption(name) {
  var match = new RegExp("[#&]" + name + "=([^&]*)").exec(window.location.hash);
  return match ? decodeURIComponent(match[1]) : "";
}

function standInBaseName(path) {
  return path.replace(/^.*[\\\/]/, "");
}

function StandInKelProps() {
  this.drawing = {};
}

StandInKelProps.prototype.Load = function (path) {
  var entry = standInDrawings[standInBaseName(path)];
  this.drawing = entry ? entry.fields : {};
};

StandInKelProps.prototype.Custom = function (index) {
  var custom = this.drawing.Custom || [];
  return index >= 0 && index < custom.length ? custom[index] : null;
};

(function () {
  var names = ["Title", "Subject", "Author", "Comments", "Keywords", "LastSavedBy",
               "RevisionNumber", "HyperlinkBase"];
  for (var i = 0; i < names.length; i++) {
    (function (name) {
      Object.defineProperty(StandInKelProps.prototype, name, {
        get: function () { return this.drawing[name] === undefined ? null : this.drawing[name]; }
      });
    })(names[i]);
  }
  // A missing number or date reads as 0, as from the real object.
  ["EditingTime", "Created", "LastUpdated"].forEach(function (name) {
    Object.defineProperty(StandInKelProps.prototype, name, {
      get: function () { return this.drawing[name] || 0; }
    });
  });
})();

function standInDrawPicture(canvas, picture) {
  var context = canvas.getContext("2d");
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, canvas.width, canvas.height);
  if (!picture) {
    return;
  }
  context.strokeStyle = "#1b1b1b";
  context.lineWidth = 1.5;
  context.beginPath();
  if (picture == "bridge") {
    context.moveTo(10, 110);
    context.lineTo(166, 110);
    context.moveTo(10, 118);
    context.lineTo(166, 118);
    for (var x = 30; x <= 146; x += 58) {
      context.moveTo(x, 118);
      context.lineTo(x, 160);
      context.moveTo(x - 8, 160);
      context.lineTo(x + 8, 160);
    }
    context.moveTo(10, 110);
    context.quadraticCurveTo(88, 30, 166, 110);
    for (var h = 30; h <= 146; h += 12) {
      var t = (h - 10) / 156;
      context.moveTo(h, 110);
      context.lineTo(h, 110 - 160 * t * (1 - t));
    }
  } else {
    context.strokeRect(24, 24, 128, 128);
    context.strokeRect(40, 40, 50, 36);
    context.strokeRect(100, 40, 36, 70);
    context.moveTo(24, 130);
    context.lineTo(152, 130);
  }
  context.stroke();
}

function standInPreviewControl(element) {
  var canvas = document.createElement("canvas");
  canvas.width = 176;
  canvas.height = 176;
  element.innerHTML = "";
  element.appendChild(canvas);
  standInDrawPicture(canvas, null);
  var control = {};
  Object.defineProperty(control, "KelName", {
    set: function (path) {
      var entry = standInDrawings[standInBaseName(path)];
      standInDrawPicture(canvas, entry ? entry.picture : null);
    }
  });
  return control;
}

function standInFileList(element) {
  var folder = document.getElementById("FolderPath").textContent.replace(/[\\\/]+$/, "");
  element.innerHTML = "";
  element.className += " standin-list";
  standInItems.forEach(function (item) {
    item.Path = folder + "\\" + item.Name;
    var row = document.createElement("div");
    row.className = "standin-item";
    row.textContent = (item.IsFolder ? "\u25a1 " : "\u25ab ") + item.Name;
    row.onclick = function () {
      var rows = element.querySelectorAll(".standin-item");
      for (var i = 0; i < rows.length; i++) {
        rows[i].style.background = "";
      }
      row.style.background = "#c7d9ee";
      element.FocusedItem = item;
      tessaryOnSelectionChanged();
    };
    element.appendChild(row);
    if (item.Name == standInOption("select")) {
      row.style.background = "#c7d9ee";
      element.FocusedItem = item;
    }
  });
}

if (standInOption("objects") != "none") {
  window.ActiveXObject = function (progId) {
    if (progId != "kelinfo.KelProps") {
      throw new Error("Automation server can't create object");
    }
    return new StandInKelProps();
  };
}

document.addEventListener("DOMContentLoaded", function () {
  var style = document.createElement("style");
  style.textContent = ".standin-list { display: block; padding: 6px; font: 8pt Tahoma, sans-serif; }" +
                      ".standin-item { padding: 2px 6px; cursor: default; }";
  document.head.appendChild(style);
  standInFileList(document.getElementById("FileList"));
  if (standInOption("objects") != "none") {
    var preview = document.getElementById("KelPreview");
    preview.object = standInPreviewControl(preview);
  }
});
