# The peer baseline: PGN to EPD as a hand-written awk script would do it (Site carrier items,
# then the first four fields of the next FEN tag).
/\[Site "/ {
    n++; bm = ""; ce = ""; pv = ""
    v = $0; sub(/.*\[Site "/, "", v); sub(/"\].*/, "", v)
    while (match(v, /^(cE|pV|bM) [^ ]+ /)) {
        item = substr(v, 1, RLENGTH - 1); v = substr(v, RLENGTH + 1)
        key = substr(item, 1, 2); val = substr(item, 4)
        if (key == "cE") ce = val; else if (key == "pV") pv = val; else bm = val
    }
    id = (v == "" || v == "?") ? sprintf("%05d", n) : v
    next
}
/\[FEN "/ {
    f = $0; sub(/.*\[FEN "/, "", f); split(f, p, " ")
    line = p[1] " " p[2] " " p[3] " " p[4]
    if (bm != "") line = line " bm " bm ";"
    line = line " id \"" id "\";"
    if (ce != "") line = line " ce " ce ";"
    if (pv != "") line = line " pv " pv ";"
    printf "%s\r\n", line
}
