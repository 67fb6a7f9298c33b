// Call-stack text appended to every error message of the library. The frames come from
// printStackTrace (appended further down); the first five are the library's own error path
// (the exception made inside printStackTrace, its run, printStackTrace, buildStack and
// AR.EXCEPTION.create), which says nothing to the world's author.
function buildStack(separator) {
  if (separator === undefined || separator === null) {
    separator = "<br />";
  }
  var frames = [];
  if (typeof printStackTrace === "function") {
    frames = printStackTrace();
  }
  return separator + frames.slice(5).join(separator) + separator;
}
