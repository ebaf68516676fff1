# The memo's keys: medians over the rounds of each process's median, and the slowest sample of all.
# Input: lines of EDITOR KEY MEDIAN_MS SLOWEST_MS; -v at=SIZE names the tree. Needs median.awk.
{
  editor = $1; key = $2
  if (!(key in seen)) { seen[key] = 1; order[++keys] = key }
  n = ++count[editor, key]; ms[editor, key, n] = $3
  if (n == 1 || $4 > slowest[editor, key]) slowest[editor, key] = $4
}
function figure(editor, key,   i, t) {
  for (i = 1; i <= count[editor, key]; i++) t[i] = ms[editor, key, i]
  return median(t, count[editor, key])
}
function cell(editor, key) {
  if (!((editor, key) in count)) return sprintf("%22s", "-")
  return sprintf("%10.2f %-11s", figure(editor, key), "(" sprintf("%.2f", slowest[editor, key]) ")")
}
END {
  name["type-at-end"] = "type a character at the end"
  name["type-in-middle"] = "type a character in the middle"
  name["return-in-middle"] = "return in the middle (split)"
  name["backspace-in-middle"] = "backspace in the middle (join)"
  name["ctrl+end"] = "ctrl+end"; name["ctrl+home"] = "ctrl+home"; name["page-down"] = "page down"
  name["wheel-step"] = "a wheel step"; name["resize"] = "resize"
  name["select-all+copy"] = "select all + copy"
  name["clipboard-read"] = "read of the copy in-process (paste)"
  name["select-to-end-xcb"] = "shift+ctrl+end from start, on X11"
  name["select-all+copy-xcb"] = "select all + copy, on X11 (Xvfb)"
  name["xclip-read"] = "xclip reads that copy"
  limit["select-all+copy"] = limit["select-all+copy-xcb"] = 250
  printf "\nkeys at %s, event to painted: ms, median (slowest); Qt plain: a QPlainTextEdit\n", at
  printf "%-36s %10s %-11s %10s %-11s %8s %7s\n", "key", "memo", "", "Qt plain", "", "ratio", "limit"
  for (k = 1; k <= keys; k++) {
    key = order[k]
    line = sprintf("%-36s %s %s", name[key] ? name[key] : key, cell("memo", key), cell("plain", key))
    ours = figure("memo", key)
    ratio = (("plain", key) in count) ? sprintf("%8.3f", ours / figure("plain", key)) : sprintf("%8s", "-")
    if (key ~ /read$/) { print line ratio; continue }
    bound = key in limit ? limit[key] : 16
    print line ratio sprintf(" %7d  %s", bound, ours <= bound ? "met" : "MISSED")
  }
  if (("memo", "clipboard-read") in count) {
    ours = figure("memo", "select-all+copy") + figure("memo", "clipboard-read")
    theirs = (("plain", "clipboard-read") in count) ? figure("plain", "select-all+copy") + figure("plain", "clipboard-read") : 0
    printf "%-36s %10.2f %11s %10s %11s %8s %7d  %s\n", "select all + copy + read (a paste)", ours, "",
           theirs ? sprintf("%.2f", theirs) : "-", "", theirs ? sprintf("%.3f", ours / theirs) : "-", 250, ours <= 250 ? "met" : "MISSED"
  }
}
