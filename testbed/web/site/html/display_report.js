// The venue display's pages (ranking board and seat map) for tests. Each load and each value
// the program writes into localStorage is reported to the web server (GET /report with the
// page's address, the load number, the "is_full" value and whether the page functions are
// there). A click anywhere asks the program to leave full screen ("show_normal").
function report(event) {
  var stored = localStorage.getItem("is_full");
  fetch("/report?event=" + event + "&load=" + sessionStorage.getItem("loads") +
        "&is_full=" + (stored === null ? "none" : stored) + "&bridge=" + typeof ExcuteCpp +
        "&page=" + encodeURIComponent(location.pathname + location.search));
}
function set_localStorage(key, value) {
  localStorage.setItem(key, value);
  report("set_" + key);
}
sessionStorage.setItem("loads", String(Number(sessionStorage.getItem("loads") || 0) + 1));
document.addEventListener("click", function () { ExcuteCpp("show_normal", "page"); });
report("load");
