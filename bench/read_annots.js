// The peer of bench_driver's read-annots job in scripts/bench.sh, run by MuPDF's
// script runner (mutool run bench/read_annots.js IN > OUT): every page's annotation
// list loaded, and each annotation's subtype, flags and rectangle written, a line each,
// as the driver does.
var doc = new PDFDocument(scriptArgs[0]);
var n = doc.countPages();
var out = [];
for (var i = 0; i < n; ++i) {
  var annots = doc.loadPage(i).getAnnotations();
  for (var k = 0; k < annots.length; ++k) {
    var a = annots[k];
    out.push((i + 1) + " " + a.getType() + " " + a.getFlags() + " " + a.getRect()[1]);
  }
}
print(out.join("\n"));
