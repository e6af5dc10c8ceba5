// Loaded before everything else on the page by the render test: collects script errors and,
// once the page has settled, writes what the test checks into <pre id="tessary-probe"> as JSON,
// where --dump-dom shows it. #click=NAME clicks that item of the stand-in file list after load.

var probeErrors = [];

window.onerror = function (message, source, line) {
  probeErrors.push(message + " (" + source + ":" + line + ")");
};

function probeRect(element) {
  if (!element) {
    return null;
  }
  var rect = element.getBoundingClientRect();
  return {left: Math.round(rect.left), top: Math.round(rect.top), width: Math.round(rect.width),
          height: Math.round(rect.height)};
}

function probeRecord() {
  var rows = [];
  var cells = document.querySelectorAll("#Properties table.props tr");
  for (var i = 0; i < cells.length; i++) {
    rows.push([cells[i].cells[0].textContent, cells[i].cells[1].innerText]);
  }
  var images = [];
  var tags = document.images;
  for (var j = 0; j < tags.length; j++) {
    if (tags[j].offsetParent !== null) {
      images.push({src: tags[j].getAttribute("src"), loaded: tags[j].complete && tags[j].naturalWidth > 0});
    }
  }
  var frame = document.getElementById("PreviewFrame");
  var result = {
    errors: probeErrors,
    folderTitle: document.getElementById("FolderTitle").textContent,
    drawingName: document.getElementById("DrawingName").textContent,
    properties: document.getElementById("Properties").innerText,
    rows: rows,
    previewShown: !!frame && frame.offsetParent !== null,
    previewNote: document.getElementById("PreviewNote").textContent,
    picture: probeRect(document.querySelector("#KelPreview canvas")),
    propertiesBox: probeRect(document.getElementById("Properties")),
    images: images
  };
  var pre = document.createElement("pre");
  pre.id = "tessary-probe";
  pre.style.display = "none";
  pre.textContent = JSON.stringify(result);
  document.body.appendChild(pre);
}

window.addEventListener("load", function () {
  var match = /[#&]click=([^&]*)/.exec(window.location.hash);
  if (match) {
    var name = decodeURIComponent(match[1]);
    window.setTimeout(function () {
      var items = document.querySelectorAll(".standin-item");
      for (var i = 0; i < items.length; i++) {
        if (items[i].textContent.slice(2) == name) {
          items[i].click();
        }
      }
    }, 100);
  }
  // After the page's own selection delay (150 ms) has run out.
  window.setTimeout(probeRecord, 800);
});
