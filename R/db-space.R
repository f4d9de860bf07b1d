#' @include db-table.R candidates.R
NULL

# The search space of growing over a database table. It gives growing what
# the in-memory space gives (spaceCounts() and takeCandidate()), from counts
# the database computes among the rows no chosen cue took: one query per
# level that stacks, for every predictor, the rows by value (or bin) and
# class. No row comes into R. The chosen cues are kept as the SQL tests that
# treeSQL() writes for them, and a row is in the tree when none of them
# takes it.
#
# A numeric or time predictor is counted by its distinct values when it has
# at most `exactValues` of them (or maxThresholds is Inf), so that its
# thresholds are those the in-memory search finds; above that by
# maxThresholds + 1 bins of about equal counts, whose bounds come from a
# histogram the database computes once. A threshold between two bins lies between the
# largest value of the one and the smallest of the other among the rows in
# the tree, as between two values in memory.

exactValues <- function() getOption("zoroze.exactValues", 4096)

# `types`: a zero-row data frame with the R type of each predictor, as the
# table's own or as declared (factor levels, an ordered factor's order, a
# Date stored as numbers).
sqlSpace <- function(src, predictors, types, crit, cueCosts = numeric(), maxThresholds = 256) {
  columns <- list()
  role <- character()
  owner <- integer()
  info <- vector("list", length(predictors))
  quote <- src$quote
  reader <- columnReader(src)
  add <- function(column, r, p) {
    columns[[length(columns) + 1L]] <<- column
    role <<- c(role, r)
    owner <<- c(owner, p)
  }
  threshold <- which(vapply(predictors, function(name) {
    variableKind(types[[name]], name) %in% thresholdKinds
  }, logical(1)))
  cap <- if (is.finite(maxThresholds)) max(exactValues(), maxThresholds + 1) + 1 else Inf
  distinct <- if (is.finite(cap)) distinctCounts(src, predictors[threshold], reader, cap) else list()
  for (p in seq_along(predictors)) {
    name <- predictors[p]
    x <- types[[name]]
    kind <- variableKind(x, name)
    info[[p]] <- list(name = name, kind = kind, proto = variableProto(x, kind))
    if (kind %in% thresholdKinds) {
      value <- reader(name)
      d <- distinct[[name]]
      if (!is.finite(cap) || d < cap) {
        add(list(type = "values", value = value), "threshold", p)
      } else {
        add(list(type = "bins", value = value), "threshold", p)
      }
    } else {
      lv <- tableLevels(src, name, x, kind)
      info[[p]]$levels <- lv
      # the levels a cue on the column knows, as a data frame's cue keeps them
      if (kind %in% c("factor", "character")) info[[p]]$proto <- factor(character(), levels = lv)
      text <- textSQL(src, name, kind)
      if (kind == "ordered") add(list(type = "positions", value = text, levels = lv), "threshold", p)
      add(list(type = "levels", value = text, levels = lv), "levels", p)
    }
  }
  binned <- which(vapply(columns, function(column) column$type == "bins", logical(1)))
  if (length(binned)) {
    cuts <- binCuts(src, vapply(columns[binned], `[[`, "", "value"), maxThresholds + 1)
    for (i in seq_along(binned)) columns[[binned[i]]]$cuts <- cuts[[i]]
  }
  price <- unname(cueCosts[predictors])
  price[is.na(price)] <- 0
  state <- new.env()
  state$exclusions <- character()
  structure(list(src = src, columns = columns, role = role, owner = owner, info = info,
                 price = price, y = NULL, crit = crit, classSQL = responseSQL(crit, src),
                 state = state),
            class = "zorozeSqlSpace")
}

# The number of distinct values of each column, or `cap` for a column with
# at least that many (binned whatever their number). The first rows tell
# most columns of many values (a column with `cap` distinct values among
# them has at least as many in all); the others are counted in full, each
# by a GROUP BY that the engine may hash, where COUNT(DISTINCT) sorts.
distinctCounts <- function(src, names, reader, cap, first = 1e5) {
  if (!length(names)) return(list())
  quote <- src$quote
  values <- vapply(names, reader, "")
  alias <- quote$name("zoroze_first")
  head <- tableQuery(src, sprintf("SELECT %s FROM (SELECT %s FROM %s LIMIT %s) %s",
                                  paste(sprintf("COUNT(DISTINCT z%d)", seq_along(values)), collapse = ", "),
                                  paste(sprintf("%s AS z%d", values, seq_along(values)), collapse = ", "),
                                  src$from, format(first, scientific = FALSE), alias),
                     "the number of distinct values among the first rows", scans = 0)
  out <- stats::setNames(as.list(pmin(vapply(head, as.numeric, numeric(1)), cap)), names)
  full <- which(unlist(out) < cap)
  if (length(full)) {
    parts <- vapply(full, function(i) {
      sprintf("(SELECT COUNT(*) FROM (SELECT %s AS v FROM %s WHERE %s IS NOT NULL GROUP BY %s) %s) AS %s",
              values[i], src$from, values[i], values[i], quote$name(paste0("zd", i)),
              quote$name(paste0("d", i)))
    }, "")
    got <- tableQuery(src, sprintf("SELECT %s", paste(parts, collapse = ", ")),
                      "the number of distinct values of each numeric column", scans = length(full))
    out[full] <- lapply(got, as.numeric)
  }
  out
}

# The bounds of about `bins` bins of about equal counts for each column:
# from a fine histogram of equal widths between its smallest and largest
# value (two reads of the table for all columns), the bucket edges where
# the count passes each multiple of n / bins.
binCuts <- function(src, values, bins, fine = 16 * bins) {
  quote <- src$quote
  ranges <- tableQuery(src, sprintf("SELECT %s FROM %s", paste(vapply(seq_along(values), function(i) {
    sprintf("MIN(%s) AS %s, MAX(%s) AS %s", values[i], quote$name(paste0("lo", i)), values[i],
            quote$name(paste0("hi", i)))
  }, ""), collapse = ", "), src$from), "the range of each numeric column")
  lo <- vapply(seq_along(values), function(i) as.numeric(ranges[[2L * i - 1L]]), numeric(1))
  hi <- vapply(seq_along(values), function(i) as.numeric(ranges[[2L * i]]), numeric(1))
  width <- (hi - lo) / fine
  parts <- vapply(seq_along(values), function(i) {
    bucket <- sprintf("FLOOR((%s - %s) / %s)", values[i], sqlNumber(lo[i]), sqlNumber(width[i]))
    sprintf("SELECT %d AS zcol, %s AS zb, COUNT(*) AS zn FROM %s WHERE %s IS NOT NULL GROUP BY %s",
            i, bucket, src$from, values[i], bucket)
  }, "")
  got <- tableQuery(src, paste(parts, collapse = " UNION ALL "),
                    "a histogram of each numeric column (with FLOOR())", scans = length(values))
  lapply(seq_along(values), function(i) {
    rows <- got[got[[1L]] == i, ]
    b <- pmin(as.numeric(rows[[2L]]), fine - 1)
    counts <- rowsum(as.numeric(rows[[3L]]), b)
    edge <- lo[i] + (as.numeric(rownames(counts)) + 1) * width[i]  # each bucket's upper edge
    total <- cumsum(counts[, 1L])
    n <- total[length(total)]
    at <- vapply(seq_len(bins - 1L), function(k) which(total >= k * n / bins)[1L], integer(1))
    cuts <- sort(unique(edge[unique(at)]))
    cuts[cuts < hi[i]]
  })
}

# The bin of each value: a search tree of CASE expressions, so that a row
# is compared with about log2(bins) bounds.
binSQL <- function(value, cuts) {
  node <- function(lo, hi) {
    if (lo == hi) return(as.character(lo))
    mid <- (lo + hi) %/% 2
    sprintf("CASE WHEN %s <= %s THEN %s ELSE %s END", value, sqlNumber(cuts[mid]),
            node(lo, mid), node(mid + 1L, hi))
  }
  node(1L, length(cuts) + 1L)
}

# A categorical column as text, compared with the labels.
textSQL <- function(src, name, kind) {
  quote <- src$quote
  col <- quote$name(name)
  x <- src$proto[[name]]
  if (kind == "logical" || is.logical(x)) {
    return(sprintf("CASE WHEN %s = %s THEN 'TRUE' WHEN %s = %s THEN 'FALSE' END",
                   col, quote$logical(TRUE), col, quote$logical(FALSE)))
  }
  if (is.character(x)) col else sprintf("CAST(%s AS VARCHAR(255))", col)
}

# The levels of a categorical predictor: a declared factor's own, else the
# table's distinct values in R's order. An ordered factor needs its order
# declared: the table cannot tell it.
tableLevels <- function(src, name, x, kind) {
  if (kind == "logical") return(c("FALSE", "TRUE"))
  if (kind == "ordered" && !length(levels(x))) {
    stop(sprintf(paste("the ordered factor '%s' needs its levels in their order: declare them",
                       "with withColumnTypes(data, %s = ordered(character(), levels = ...))"),
                 name, name), call. = FALSE)
  }
  if (is.factor(x) && length(levels(x))) return(levels(x))
  got <- tableQuery(src, sprintf("SELECT DISTINCT %s AS v FROM %s WHERE %s IS NOT NULL",
                                 textSQL(src, name, kind), src$from, src$quote$name(name)),
                    sprintf("the levels of '%s'", name))
  sort(unique(as.character(got[[1L]])))
}

# Whether a row is still in the tree: no chosen cue takes it (a test that
# is unknown takes nothing).
aliveSQL <- function(exclusions) {
  if (!length(exclusions)) return("1 = 1")
  sprintf("CASE %s ELSE 1 END = 1", paste0("WHEN ", exclusions, " THEN 0", collapse = " "))
}

# The rows in the tree with their class (zc) and the value each search
# column reads (z1, z2, ...).
aliveRows <- function(space) {
  values <- vapply(seq_along(space$columns), function(j) {
    sprintf("%s AS z%d", space$columns[[j]]$value, j)
  }, "")
  sprintf("(SELECT %s AS zc, %s FROM %s WHERE %s) zoroze_alive", space$classSQL,
          paste(values, collapse = ", "), space$src$from, aliveSQL(space$state$exclusions))
}

#' @export
spaceCounts.zorozeSqlSpace <- function(space, maxThresholds) {
  got <- if (space$src$engine %in% groupingSetEngines()) groupedCounts(space) else stackedCounts(space)
  got$n <- as.numeric(got$n)
  # what a candidate of this level takes is read from these counts
  space$state$counts <- got
  space$state$countsAt <- length(space$state$exclusions)
  if (any(!is.na(got$cls) & got$cls == 2)) {
    stop(sprintf("the response '%s' has rows whose label is neither %s nor %s", space$crit@name,
                 space$crit@positive, space$crit@negative), call. = FALSE)
  }
  total <- got[got$col == 0, ]
  classCount <- function(rows, class) sum(rows$n[!is.na(rows$cls) & rows$cls == class])
  out <- list(P = classCount(total, 1), N = classCount(total, 0),
              numeric = vector("list", length(space$columns)),
              coded = vector("list", length(space$columns)))
  for (j in seq_along(space$columns)) {
    column <- space$columns[[j]]
    rows <- got[got$col == j, ]
    if (column$type == "positions") rows <- got[got$col == j + 1L, ]
    if (column$type == "levels") {
      out$coded[[j]] <- levelCounts(rows, column$levels)
    } else {
      out$numeric[[j]] <- thresholdCounts(rows, column, maxThresholds)
    }
  }
  out
}

# Engines that count every grouping in one read of the rows (GROUP BY
# GROUPING SETS); the others get one SELECT a column, stacked by UNION ALL.
# PostgreSQL sorts rather than hashes groupings by a bin and is faster with
# the stacked form: grouping sets only when asked for.
groupingSetEngines <- function() getOption("zoroze.groupingSetEngines", character())

# What a search column is grouped by: its value, or its bin; NULL for the
# positions of an ordered factor, which come from its levels' counts.
groupKey <- function(column, j) {
  z <- sprintf("z%d", j)
  switch(column$type, positions = NULL, bins = binSQL(z, column$cuts), z)
}

# The counts in long form: per search column (col, 0 for the totals) its
# groups' value (num, or txt for levels), class, count and, for bins, the
# smallest and largest value.
stackedCounts <- function(space) {
  alive <- aliveRows(space)
  null <- "CAST(NULL AS DOUBLE PRECISION)"
  nullText <- "CAST(NULL AS VARCHAR(255))"
  branch <- function(j, num, txt, lo, hi, group) {
    sprintf(paste("SELECT %d AS zcol, %s AS znum, %s AS ztxt, zc AS zcls, COUNT(*) AS zn,",
                  "%s AS zlo, %s AS zhi FROM %s%s GROUP BY %szc"),
            j, num, txt, lo, hi, alive,
            if (j > 0L) sprintf(" WHERE z%d IS NOT NULL", j) else "",
            if (nzchar(group)) paste0(group, ", ") else "")
  }
  parts <- c(branch(0L, null, nullText, null, null, ""), unlist(lapply(seq_along(space$columns), function(j) {
    column <- space$columns[[j]]
    key <- groupKey(column, j)
    if (is.null(key)) return(NULL)
    z <- sprintf("z%d", j)
    switch(column$type,
      values = branch(j, sprintf("CAST(%s AS DOUBLE PRECISION)", key), nullText, null, null, key),
      bins = branch(j, sprintf("CAST(%s AS DOUBLE PRECISION)", key), nullText,
                    sprintf("CAST(MIN(%s) AS DOUBLE PRECISION)", z),
                    sprintf("CAST(MAX(%s) AS DOUBLE PRECISION)", z), key),
      levels = branch(j, null, sprintf("CAST(%s AS VARCHAR(255))", key), null, null, key))
  })))
  got <- tableQuery(space$src, paste(parts, collapse = " UNION ALL "),
                    "the counts of the candidate cues", scans = length(parts))
  names(got) <- c("col", "num", "txt", "cls", "n", "lo", "hi")
  got
}

# The same counts from one read of the rows: a grouping set per column.
groupedCounts <- function(space) {
  keys <- lapply(seq_along(space$columns), function(j) groupKey(space$columns[[j]], j))
  used <- which(!vapply(keys, is.null, logical(1)))
  selects <- c("zc AS zcls", "COUNT(*) AS zn", unlist(lapply(used, function(j) {
    out <- c(sprintf("%s AS k%d", keys[[j]], j), sprintf("GROUPING(%s) AS g%d", keys[[j]], j))
    if (space$columns[[j]]$type == "bins") {
      out <- c(out, sprintf("MIN(z%d) AS lo%d", j, j), sprintf("MAX(z%d) AS hi%d", j, j))
    }
    out
  })))
  sets <- c("(zc)", vapply(used, function(j) sprintf("(zc, %s)", keys[[j]]), ""))
  sql <- sprintf("SELECT %s FROM %s GROUP BY GROUPING SETS (%s)", paste(selects, collapse = ", "),
                 aliveRows(space), paste(sets, collapse = ", "))
  wide <- tableQuery(space$src, sql, "the counts of the candidate cues (with GROUPING SETS)")
  grouped <- lapply(used, function(j) wide[[sprintf("g%d", j)]] == 0)
  total <- Reduce(`&`, lapply(grouped, `!`), rep(TRUE, nrow(wide)))
  parts <- list()
  parts[[1L]] <- data.frame(col = rep(0L, sum(total)), num = rep(NA_real_, sum(total)),
                            txt = rep(NA_character_, sum(total)), cls = wide$zcls[total],
                            n = as.numeric(wide$zn[total]), lo = rep(NA_real_, sum(total)),
                            hi = rep(NA_real_, sum(total)))
  for (i in seq_along(used)) {
    j <- used[i]
    key <- wide[[sprintf("k%d", j)]]
    at <- grouped[[i]] & !is.na(key)
    m <- sum(at)
    levels <- space$columns[[j]]$type == "levels"
    bins <- space$columns[[j]]$type == "bins"
    parts[[length(parts) + 1L]] <- data.frame(
      col = rep(j, m), num = if (levels) rep(NA_real_, m) else as.numeric(key[at]),
      txt = if (levels) as.character(key[at]) else rep(NA_character_, m),
      cls = wide$zcls[at], n = as.numeric(wide$zn[at]),
      lo = if (bins) as.numeric(wide[[sprintf("lo%d", j)]][at]) else rep(NA_real_, m),
      hi = if (bins) as.numeric(wide[[sprintf("hi%d", j)]][at]) else rep(NA_real_, m))
  }
  do.call(rbind, parts)
}

# Known positives and negatives per level.
levelCounts <- function(rows, levels) {
  code <- match(rows$txt, levels)
  keep <- !is.na(code) & !is.na(rows$cls)
  list(tp = as.integer(sumBy(code, rows$n, keep & rows$cls == 1, length(levels))),
       tn = as.integer(sumBy(code, rows$n, keep & rows$cls == 0, length(levels))))
}

sumBy <- function(code, n, keep, size) {
  out <- numeric(size)
  if (any(keep)) {
    s <- rowsum(n[keep], code[keep])
    out[as.integer(rownames(s))] <- s[, 1L]
  }
  out
}

# The threshold candidates of one column, as the native search gives them:
# between each two adjacent groups (distinct values, positions or bins) of
# the rows in the tree, at most maxThresholds of them spread over the rows.
thresholdCounts <- function(rows, column, maxThresholds) {
  if (column$type == "positions") {
    rows$num <- match(rows$txt, column$levels)
    rows <- rows[!is.na(rows$num) & !is.na(column$levels[rows$num]), ]
  }
  key <- rows$num
  groups <- sort(unique(key))
  g <- match(key, groups)
  D <- length(groups)
  all <- sumBy(g, rows$n, rep(TRUE, length(g)), D)
  pos <- sumBy(g, rows$n, !is.na(rows$cls) & rows$cls == 1, D)
  neg <- sumBy(g, rows$n, !is.na(rows$cls) & rows$cls == 0, D)
  if (column$type == "bins") {
    below <- sumByMax(g, rows$hi, D)
    above <- sumByMin(g, rows$lo, D)
  } else {
    below <- above <- groups
  }
  colP <- sum(pos)
  colN <- sum(neg)
  if (D < 2L) {
    return(list(le = numeric(), ge = numeric(), tp = integer(), tn = integer(),
                colP = colP, colN = colN))
  }
  position <- cumsum(all)[-D]  # where each break lies among the rows with a value
  m <- sum(all)
  breaks <- D - 1L
  at <- seq_len(breaks)
  capped <- is.finite(maxThresholds) && m >= 2 && maxThresholds < m - 1
  if (capped && breaks > floor(maxThresholds)) {
    spread <- spreadPositions(m, maxThresholds)
    at <- unique(vapply(spread, function(a) {
      w <- which(position <= a)
      if (length(w)) max(w) else 1L
    }, integer(1)))
  }
  splits <- mapply(splitBetween, below[at], above[at + 1L])
  list(le = as.numeric(splits[1L, ]), ge = as.numeric(splits[2L, ]),
       tp = as.integer(cumsum(pos)[at]), tn = as.integer(cumsum(neg)[at]),
       colP = colP, colN = colN)
}

sumByMax <- function(g, v, size) {
  out <- rep(-Inf, size)
  m <- tapply(v, g, max)
  out[as.integer(names(m))] <- m
  out
}

sumByMin <- function(g, v, size) {
  out <- rep(Inf, size)
  m <- tapply(v, g, min)
  out[as.integer(names(m))] <- m
  out
}

# The positions of the spread thresholds among m sorted values, as the
# native search places them: seq(1, m, length.out = ceiling(T + 2)) rounded,
# its first element and the one at trunc(T + 2) dropped.
spreadPositions <- function(m, maxThresholds) {
  L <- ceiling(maxThresholds + 2)
  dropped <- floor(maxThresholds + 2)
  by <- (m - 1) / (L - 1)
  i <- setdiff(2:L, dropped)
  round(ifelse(i == L, m, 1 + (i - 1) * by))
}

# The threshold between two adjacent values, as the native search computes
# it: their midpoint, or both values when no double lies strictly between.
splitBetween <- function(below, above) {
  s <- if (is.infinite(below) && is.infinite(above)) {
    0
  } else if (is.infinite(above)) {
    v <- below + max(1, abs(below))
    if (is.finite(v)) v else .Machine$double.xmax
  } else if (is.infinite(below)) {
    v <- above - max(1, abs(above))
    if (is.finite(v)) v else -.Machine$double.xmax
  } else {
    v <- (below + above) / 2
    if (is.finite(v)) v else below / 2 + above / 2
  }
  if (below < s && s < above) c(s, s) else c(below, above)
}

#' @export
takeCandidate.zorozeSqlSpace <- function(space, k, commit) {
  test <- cueSQL(tableCue(k, space), space$src$quote, columnReader(space$src))
  state <- space$state
  counts <- if (identical(state$countsAt, length(state$exclusions))) {
    countedTake(space, k, state$counts)
  } else {
    queriedTake(space, test)
  }
  if (commit) state$exclusions <- c(state$exclusions, test)
  counts
}

# What a candidate takes, from the counts of the level it was found at:
# the groups (values, bins, positions, levels) on its side. A threshold
# never splits a group: it lies between two of them.
countedTake <- function(space, k, counts) {
  j <- k$column
  column <- space$columns[[j]]
  rows <- counts[counts$col == if (column$type == "positions") j + 1L else j, ]
  taken <- if (column$type == "levels") {
    rows$txt %in% column$levels[k$codes]
  } else {
    value <- switch(column$type,
      positions = match(rows$txt, column$levels),
      bins = if (k$test == "<=") rows$hi else rows$lo,
      rows$num)
    if (column$type == "positions") value[is.na(column$levels[value])] <- NA
    ok <- !is.na(value)
    ok & switch(k$test, "<=" = value <= k$split, ">=" = value >= k$split, value == k$split)
  }
  n <- rows$n[taken]
  cls <- rows$cls[taken]
  out <- c(tp = sum(n[!is.na(cls) & cls == 1]), tn = sum(n[!is.na(cls) & cls == 0]), taken = sum(n))
  if (isTRUE(k$missing)) {
    # the rows without a value: all rows less those the column counted
    all <- counts[counts$col == 0, ]
    tally <- function(r) {
      c(sum(r$n[!is.na(r$cls) & r$cls == 1]), sum(r$n[!is.na(r$cls) & r$cls == 0]), sum(r$n))
    }
    out <- out + tally(all) - tally(rows)
  }
  out
}

# What a cue takes among the rows in the tree, counted by the database.
queriedTake <- function(space, test) {
  # grouped outside, where a column of the table named zc cannot shadow it
  sql <- sprintf("SELECT zc, COUNT(*) AS zn FROM (SELECT %s AS zc FROM %s WHERE (%s) AND %s) %s GROUP BY zc",
                 space$classSQL, space$src$from, test, aliveSQL(space$state$exclusions),
                 space$src$quote$name("zoroze_taken"))
  got <- tableQuery(space$src, sql, "the rows a cue takes")
  n <- as.numeric(got[[2L]])
  cls <- got[[1L]]
  c(tp = sum(n[!is.na(cls) & cls == 1]), tn = sum(n[!is.na(cls) & cls == 0]), taken = sum(n))
}

# The cue of a candidate on a table, as candidateToCue() builds it on a
# data frame but without flags; with `readable`, its threshold moved to the
# shortest decimal between the two values of the whole column it separates.
tableCue <- function(k, space, readable = FALSE) {
  k0 <- rangeTableCue(k, space, readable)
  if (isTRUE(k$missing)) attr(k0, "missing") <- TRUE
  k0
}

rangeTableCue <- function(k, space, readable) {
  info <- space$info[[space$owner[k$column]]]
  if (info$kind %in% thresholdKinds) {
    split <- if (readable) tableReadableSplit(k$split, k$test, info, space) else k$split
    made("cue", name = info$name, test = k$test, split = split, pred = k$pred,
         label = NA_character_, kind = info$kind, proto = info$proto, predicts = logical())
  } else if (info$kind == "ordered" && k$test != "==") {
    made("cue", name = info$name, test = k$test, split = k$split, pred = k$pred,
         label = info$levels[k$split], kind = info$kind, proto = info$proto, predicts = logical())
  } else {
    made("cue", name = info$name, test = "==", split = levelSetSplit(k$codes), pred = k$pred,
         label = info$levels[sort(k$codes)], kind = info$kind, proto = info$proto,
         predicts = logical())
  }
}

# readableSplit() with the bounds counted in the table: the largest value
# of the column on the low side of the threshold and the smallest on the
# high side, among all rows.
tableReadableSplit <- function(split, test, info, space) {
  if (!test %in% c("<=", ">=")) return(split)
  src <- space$src
  value <- columnReader(src)(info$name)
  low <- sprintf("%s %s %s", value, if (test == "<=") "<=" else "<", sqlNumber(split))
  sql <- sprintf(paste("SELECT MAX(CASE WHEN %s THEN %s END) AS below,",
                       "MIN(CASE WHEN NOT (%s) THEN %s END) AS above FROM %s"),
                 low, value, low, value, src$from)
  got <- tableQuery(src, sql, sprintf("the values of '%s' next to a threshold", info$name))
  below <- as.numeric(got[[1L]])
  above <- as.numeric(got[[2L]])
  if (is.na(below)) below <- -Inf
  if (is.na(above)) above <- Inf
  splitBetweenValues(split, test, below, above,
                     time = info$kind == "time" && !inherits(info$proto, "difftime"))
}
