# The peer baseline: the EPD to PGN conversion as a hand-written awk script would do it (the
# four position fields, then bm, id, ce and the first pv move into the Site tag).
function value(key, term,    i, rest, j) {
    i = index($0, key)
    if (i == 0) return ""
    rest = substr($0, i + length(key))
    j = index(rest, term)
    return j ? substr(rest, 1, j - 1) : ""
}
{
    sub(/\r$/, "")
    pos = $1 " " $2 " " $3 " " $4
    bm = value("bm ", ";"); id = value("id \"", "\";"); ce = value("ce ", ";"); pv = value("pv ", ";")
    sub(/ .*/, "", pv)
    site = ""
    if (ce != "") site = site "cE " ce " "
    if (pv != "") site = site "pV " pv " "
    if (bm != "") site = site "bM " bm " "
    site = site (id != "" ? id : sprintf("%05d", NR))
    result = ($2 == "b") ? "0-1" : "1-0"
    printf "[Site \"%s\"]\r\n[Date \"1995.??.??\"]\r\n[Result \"%s\"]\r\n[SetUp \"1\"]\r\n[FEN \"%s 0 31\"]\r\n%s\r\n", site, result, pos, result
}
