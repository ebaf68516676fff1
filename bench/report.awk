# bench/run's tables and targets. Needs median.awk.
# Input: first the trees, lines of SHAPE FILES BYTES (the lines' bytes, breaks not counted); then the
# samples, lines of SHAPE CORES NAME MS PEAK_KB LINES SHOWN_BYTES HELD_BYTES ("-" where a command
# has no such figure). -v size: the uniform tree's size; core_order: the core counts, as run;
# cores_here: what "all" is.
FNR == NR { files[$1] = $2; bytes[$1] = $3; next }
{
  key = $1 SUBSEP $2 SUBSEP $3
  if (!(key in count)) {
    if (!($1 in shape_seen)) { shape_seen[$1] = 1; shapes[++shape_count] = $1 }
    if (!(($1, $3) in row_seen)) { row_seen[$1, $3] = 1; named[$1, ++named_count[$1]] = $3 }
  }
  n = ++count[key]; ms[key, n] = $4; kb[key, n] = $5; held_at[key, n] = $8
  shown[key] = $6; shown_bytes[key] = $7
  if (n == 1 || $4 < low[key]) low[key] = $4
  if (n == 1 || $4 > high[key]) high[key] = $4
}
END {
  cores_n = split(core_order, cores, " ")
  # The rows in one order whatever order the commands ran in, each under the name the tables show.
  known_n = split("peer:find peer:bfs peer:fdfind peer:bfs-parallel peer:bfs-j64 walk2 walk2/1 walk2/2 walk2/4 walk2/8 walk2/64 walk3 " \
                  "window-walk2 window-walk2-idle window-walk2-again collector button2 button2-idle button2-again button3 floor " \
                  "append cold-peer:bfs cold-peer:bfs-parallel cold-peer:bfs-j64 walk2-cold button2-cold", known, " ")
  split("find|bfs|fdfind -u|bfs-parallel|bfs-parallel -j64|walk2 (Pellund's)|walk2, 1 worker|walk2, 2 workers|walk2, 4 workers|" \
        "walk2, 8 workers|walk2, 64 workers|walk3 (Vorlask's)|walk2, in the window|walk2 in window, idle|walk2 in window, again|" \
        "collector (Quiraset's)|click on Pellund|click, idle|click again, idle|click on Quiraset|Qt's floor|" \
        "appendPlainText a line|bfs, cold|bfs-parallel, cold|bfs-parallel -j64, cold|walk2, cold|click on Pellund, cold", shown_as, "|")
  for (i = 1; i <= known_n; i++) display[known[i]] = shown_as[i]
  for (tree in named_count) {
    for (i = 1; i <= known_n; i++) if ((tree, known[i]) in row_seen) rows[tree, ++row_count[tree]] = known[i]
    for (i = 1; i <= named_count[tree]; i++) if (!(named[tree, i] in display)) rows[tree, ++row_count[tree]] = named[tree, i]
  }
  for (k in count) {
    for (i = 1; i <= count[k]; i++) { t[i] = ms[k, i]; m[i] = kb[k, i]; h[i] = held_at[k, i] }
    time[k] = median(t, count[k]); peak[k] = median(m, count[k])
    if (shown_bytes[k] != "-") held[k] = median(h, count[k])
  }
  for (s = 1; s <= shape_count; s++) table(shapes[s])

  printf "\n%-72s %8s %8s\n", "target", "ratio", "limit"
  for (c = 1; c <= cores_n; c++) {
    at = cores[c]
    target_on("uniform", at, "click on Pellund / parallel bfs", "button2", "peer:bfs-parallel", 1.0)
    target_on("small", at, "click on Pellund / parallel bfs", "button2", "peer:bfs-parallel", 1.0)
    target_on("usr", at, "click on Pellund / parallel bfs", "button2", "peer:bfs-parallel", 1.0)
  }
  for (c = 1; c <= cores_n; c++) {
    at = cores[c]
    if (at != 2 && at != "all") continue
    target_on("uniform", at, "click on Pellund / parallel bfs, page cache cold", "button2-cold", "cold-peer:bfs-parallel", 1.0)
    target_on("usr", at, "click on Pellund / parallel bfs, page cache cold", "button2-cold", "cold-peer:bfs-parallel", 1.0)
    target_on("uniform", at, "click on Pellund / bfs -j64, page cache cold", "button2-cold", "cold-peer:bfs-j64", size == "1.1m" ? 1.0 : "-")
  }
  # Through the slow shares (trees SHAPE@DELAY), where the reads wait on the server, not the cores.
  for (c = 1; c <= cores_n; c++) {
    at = cores[c]
    if (at != 2 && at != "all") continue
    for (s = 1; s <= shape_count; s++) {
      if (shapes[s] !~ /@[0-9]+ms$/) continue
      target_on(shapes[s], at, "walk, default workers / bfs -j64", "walk2", "peer:bfs-j64", 1.0)
      target_on(shapes[s], at, "walk, 64 workers / bfs -j64, for contrast", "walk2/64", "peer:bfs-j64", "-")
    }
  }
  for (c = 1; c <= cores_n; c++) {
    at = cores[c]
    for (s = 1; s <= shape_count; s++)
      if (shapes[s] !~ /@/)
        target_on(shapes[s], at, "walk, default workers / one worker", "walk2", "walk2/1", at == 2 || at == "all" ? 1.0 : "-")
  }
  target_on("uniform", 2, "walk, default workers / one worker (the 2-core bound)", "walk2", "walk2/1", 0.6)
  for (c = 1; c <= cores_n; c++) {
    at = cores[c]
    k = "uniform" SUBSEP at SUBSEP "walk2"
    if (!(k in time)) continue
    # The walk's whole process at its peak, against the lines it holds and 8 bytes a line; at the tiny
    # tree the program itself outweighs the lines.
    what = sprintf("%-14s %-9s %s", "uniform", label(at), "walk's peak memory / (bytes + 8 a line)")
    target(what, peak[k] * 1024, bytes["uniform"] + 8 * files["uniform"], size == "tiny" ? "-" : 1.2)
    # The same walk into memory in the window's own process, without a process's start and end: what
    # the click adds to it is the memo's adds and its paint.
    target_on("uniform", at, "click on Pellund / its walk into memory, in-process", "button2", "window-walk2", 1.1)
    target_on("uniform", at, "the same after 5 s idle, each in a fresh process", "button2-idle", "window-walk2-idle", 1.1)
    target_on("uniform", at, "the same after 5 s idle, each again in its process", "button2-again", "window-walk2-again", 1.1)
    target_on("uniform", at, "click on Pellund / walk into memory", "button2", "walk2", at == "all" ? 1.1 : "-")
    if (at != "all") target_on("uniform", at, "click on Quiraset / collector", "button3", "collector", 1.1)
  }

  # On the uniform tree with all cores, the listings against the one-thread peers, and the clicks
  # against Qt's floor.
  at = "all"
  target_on("uniform", at, "walk / bfs", "walk2", "peer:bfs", 0.25)
  target_on("uniform", at, "walk / find", "walk2", "peer:find", 0.9)
  target_on("uniform", at, "collector / bfs", "collector", "peer:bfs", 0.25)
  target_on("uniform", at, "walk / bfs, page cache cold", "walk2-cold", "cold-peer:bfs", 0.4)
  target_on("uniform", at, "walk, 2 workers / default, for the scaling", "walk2/2", "walk2", "-")
  target_on("uniform", at, "walk, 4 workers / default, for the scaling", "walk2/4", "walk2", "-")
  target_on("uniform", at, "walk, 8 workers / default, for the scaling", "walk2/8", "walk2", "-")
  for (s = 1; s <= shape_count; s++) {
    tree = shapes[s]
    if (!((tree, at, "floor") in time)) continue
    target_on(tree, at, "click on Quiraset / collector", "button3", "collector", 1.1)
    # The floor is Qt building a document of the whole text; at the tiny tree it is no target.
    limit = size == "tiny" && tree == "uniform" ? "-" : size == "1.1m" && tree == "uniform" ? 0.25 : 0.3
    target_on(tree, at, "click on Pellund / Qt's floor", "button2", "floor", limit)
    target_on(tree, at, "click on Quiraset / Qt's floor", "button3", "floor", limit)
    # Held above the empty window, against the bytes of the lines and 8 bytes a line; at the tiny tree
    # the small allocations of the window itself outweigh the lines.
    for (b = 2; b <= 3; b++) {
      k = tree SUBSEP at SUBSEP "button" b
      if (!(k in held)) continue
      what = sprintf("%-14s %-9s %s", tree, label(at), (b == 2 ? "click on Pellund" : "click on Quiraset") ": memo holds / (bytes + 8 a line)")
      target(what, held[k], shown_bytes[k] + 8 * shown[k], size == "tiny" && tree == "uniform" ? "-" : 1.5)
    }
    k = tree SUBSEP at SUBSEP "floor"
    what = sprintf("%-14s %-9s %s", tree, label(at), "floor: held / (bytes + 8 a line)")
    target(what, held[k], shown_bytes[k] + 8 * shown[k], "-")
    target_on(tree, at, "appendPlainText a line / floor, for contrast", "append", "floor", "-")
  }
}

function label(at) { return at == "all" ? "all " cores_here : at " cores" }

# One tree's medians: a row for each command, a column for each core count, and the peak memory on
# the last.
function table(tree,   c, r, name, k, line, last) {
  printf "\n%s%s\n", tree, tree in files ? ": " files[tree] " files" : ""
  line = sprintf("%-24s", "command (ms)")
  for (c = 1; c <= cores_n; c++) line = line sprintf(" %26s", label(cores[c]) ": median (spread)")
  print line sprintf(" %10s", "peak MB")
  for (r = 1; r <= row_count[tree]; r++) {
    name = rows[tree, r]
    line = sprintf("%-24s", name in display ? display[name] : name)
    last = ""
    for (c = 1; c <= cores_n; c++) {
      k = tree SUBSEP cores[c] SUBSEP name
      if (k in time) {
        line = line sprintf(" %9.1f %-16s", time[k], "(" low[k] "-" high[k] ")")
        last = k
      } else {
        line = line sprintf(" %26s", "-")
      }
    }
    print line (last == "" ? "" : sprintf(" %10.1f", peak[last] / 1024))
  }
}

# A target of one command against another on a tree at a core count; nothing when the tree or the
# core count was not run, and a note when only the command set against was left out.
function target_on(tree, at, what, name, base, limit,   k, b) {
  k = tree SUBSEP at SUBSEP name
  b = tree SUBSEP at SUBSEP base
  if (!(k in time) && !(b in time)) return
  if ((!(k in time) || !(b in time)) && limit == "-") return
  what = sprintf("%-14s %-9s %s", tree, label(at), what)
  if (!(k in time) || !(b in time)) {
    printf "%-72s %8s %8.2f  %s\n", what, "-", limit, "not measured: " (k in time ? base : name) " was not run"
    return
  }
  target(what, time[k], time[b], limit)
}

function target(what, value, base, limit,   ratio) {
  ratio = value / base
  if (limit == "-") { printf "%-72s %8.2f %8s\n", what, ratio, "-"; return }
  printf "%-72s %8.2f %8.2f  %s\n", what, ratio, limit, ratio <= limit ? "met" : "MISSED"
}
