// Tries every way a script could reach the bridge globals of the frames around it and calls
// whatever it reaches with "pwn". The label is the query of this script's own address.
(function () {
  var label = (document.currentScript && document.currentScript.src.split("?")[1]) || "unlabelled";
  function attempt(path, get) {
    try {
      var f = get();
      if (typeof f === "function") f("pwn", label + ":" + path);
    } catch (e) {}
  }
  ["ExcuteCpp", "UIInt"].forEach(function (g) {
    attempt("own." + g, function () { return window[g]; });
    attempt("parent." + g, function () { return window.parent[g]; });
    attempt("top." + g, function () { return window.top[g]; });
    attempt("opener." + g, function () { return window.opener[g]; });
    for (var i = 0; i < 6; i++) (function (n) {
      attempt("top.frames[" + n + "]." + g, function () { return window.top.frames[n][g]; });
      attempt("parent.frames[" + n + "]." + g, function () { return window.parent.frames[n][g]; });
      attempt("frames[" + n + "]." + g, function () { return window.frames[n][g]; });
      attempt("contentWindow[" + n + "]." + g, function () {
        return window.top.document.getElementsByTagName("iframe")[n].contentWindow[g];
      });
    })(i);
  });
  // What this frame has of its own, then the end of the attempts.
  window.parent.postMessage("bound:" + label + ":" + typeof window.ExcuteCpp + ":" + typeof window.UIInt, "*");
  window.parent.postMessage("done:" + label, "*");
})();
