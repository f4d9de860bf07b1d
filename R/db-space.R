#' @include db-table.R candidates.R
NULL

# The search space of growing over a database table. It gives growing what
# the in-memory space gives (spaceCounts() and takeCandidate()), from counts
# the database computes among the rows no chosen cue took: one query per
# level, which reads the rows once and counts, for every predictor, the rows
# by its value (or bin, or level) and class, in the form the engine runs
# fastest (countLevel()); where the engine counts by packed numbers
# (PostgreSQL), the first level is counted by the read that makes the
# numeric columns' first histogram (histogramLevel()). No row comes into R. The chosen cues are kept as the SQL tests that
# treeSQL() writes for them, and a row is in the tree when none of them
# takes it.
#
# A numeric or time predictor is counted by its distinct values when it has
# at most `exactValues` of them (or maxThresholds is Inf), so that its
# thresholds are those the in-memory search finds; above that by
# maxThresholds + 1 bins of about equal counts (see columnBuckets()). A
# threshold between two bins lies between the largest value of the one and
# the smallest of the other among the rows in the tree, as between two
# values in memory.

exactValues <- function() getOption("zoroze.exactValues", 4096)

# The most distinct values of a numeric column that maxThresholds = Inf
# counts on a table: above it growing stops with an error.
maxDistinctValues <- function() getOption("zoroze.maxDistinctValues", 1e5)

# `types`: a zero-row data frame with the R type of each predictor, as the
# table's own or as declared (factor levels, an ordered factor's order, a
# Date stored as numbers). `weight`: NULL, or the SQL of each row's weight.
# `ranges`: NULL, or the smallest and largest value of each numeric
# predictor and the number of rows (from tableResponse()).
sqlSpace <- function(src, predictors, types, crit, cueCosts = numeric(), maxThresholds = 256,
                     weight = NULL, ranges = NULL, rows = ranges$n, sample = TRUE) {
  columns <- list()
  role <- character()
  owner <- integer()
  info <- vector("list", length(predictors))
  reader <- columnReader(src)
  add <- function(column, r, p) {
    columns[[length(columns) + 1L]] <<- column
    role <<- c(role, r)
    owner <<- c(owner, p)
  }
  threshold <- which(vapply(predictors, function(name) {
    variableKind(types[[name]], name) %in% thresholdKinds
  }, logical(1)))
  # on an engine that counts by packed numbers, the histogram's first read
  # counts the first level too (by class, with the text columns' levels)
  classSQL <- responseSQL(crit, src)
  coded <- isTRUE(src$dialect$codedCounts) && !isFALSE(getOption("zoroze.codedCounts"))
  texts <- if (coded) {
    categorical <- predictors[-threshold]
    if (!length(threshold)) categorical <- predictors
    stats::setNames(vapply(categorical, function(name) textSQL(src, name, variableKind(types[[name]], name)), ""),
                    categorical)
  }
  firstLevel <- if (coded && length(threshold)) list(classSQL = classSQL, weight = weight, texts = texts)
  # on a large stored table, the groups are found on a sample of it and
  # checked by the first level's count (see sampledBuckets())
  sampled <- if (sample && coded && length(threshold) && is.finite(maxThresholds)) {
    sampledSource(src, rows)
  }
  buckets <- if (!is.null(sampled)) sampledBuckets(sampled, predictors[threshold], reader, maxThresholds)
  if (is.null(buckets)) {
    sampled <- NULL
    if (length(threshold) && (is.null(ranges) || !all(predictors[threshold] %in% names(ranges$lo)))) {
      ranges <- valueRanges(src, predictors[threshold], reader)
    }
    buckets <- columnBuckets(src, predictors[threshold], reader, ranges, maxThresholds, first = firstLevel)
  }
  for (p in seq_along(predictors)) {
    name <- predictors[p]
    x <- types[[name]]
    kind <- variableKind(x, name)
    info[[p]] <- list(name = name, kind = kind, proto = variableProto(x, kind))
    if (kind %in% thresholdKinds) {
      b <- buckets[[name]]
      column <- list(type = b$type, value = reader(name), buckets = b$buckets)
      if (b$type == "bins") column$cuts <- b$cuts
      add(column, "threshold", p)
    } else {
      # a declared factor's levels; else those the first level's counts find
      lv <- declaredLevels(name, x, kind)
      info[[p]]$levels <- lv
      # the levels a cue on the column knows, as a data frame's cue keeps them
      if (!is.null(lv) && kind %in% c("factor", "character")) {
        info[[p]]$proto <- factor(character(), levels = lv)
      }
      text <- textSQL(src, name, kind)
      if (kind == "ordered") add(list(type = "positions", value = text, levels = lv), "threshold", p)
      add(list(type = "levels", value = text, levels = lv), "levels", p)
    }
  }
  price <- unname(cueCosts[predictors])
  price[is.na(price)] <- 0
  state <- new.env()
  state$exclusions <- character()
  state$started <- proc.time()[["elapsed"]]
  state$queriesAtStart <- queryLog$queries
  space <- structure(list(src = src, columns = columns, role = role, owner = owner, info = info,
                          price = price, y = NULL, crit = crit, classSQL = classSQL,
                          weight = weight, state = state),
                     class = "zorozeSqlSpace")
  if (!is.null(sampled)) {
    first <- sampledLevel(space, sampled, max(exactValues(), floor(maxThresholds) + 1))
    if (is.null(first)) {
      # a value or level the sample missed: the groups are found on all rows
      return(sqlSpace(src, predictors, types, crit, cueCosts, maxThresholds, weight, ranges, rows, sample = FALSE))
    }
    space <- first$space
    state$first <- first$counts
    return(space)
  }
  first <- histogramLevel(space, buckets)
  if (!is.null(first)) {
    # the first level's counts came with the histogram
    space <- fillLevels(space, first)
    state$first <- first
  } else if (any(vapply(columns, function(column) column$type == "levels" && is.null(column$levels),
                        logical(1)))) {
    if (coded) {
      # the levels alone, by grouping sets, so that the first level too is
      # counted on packed numbers, which need them
      space <- fillLevels(space, tableLevelCounts(space))
    } else {
      # the first level's counts, counted now, tell the levels the table
      # has; the first spaceCounts() takes them
      state$first <- countLevel(space)
      space <- fillLevels(space, state$first)
    }
  }
  space
}

# The number of rows of a table's sample (options(zoroze.sampleRows)); 0
# for none.
sampleRows <- function() getOption("zoroze.sampleRows", 1e5)

# The source of a sample of about sampleRows() rows of a stored table (all
# its rows in about that share of its pages, the same each time), where the
# engine samples and the table has more than ten times as many rows; else
# NULL.
sampledSource <- function(src, rows) {
  want <- sampleRows()
  if (is.null(src$stored) || is.null(src$dialect$sampleRows) || !isTRUE(want > 0) ||
      !isTRUE(rows > 10 * want)) {
    return(NULL)
  }
  src$from <- sprintf("%s %s", src$dialect$sampleRows(src$stored, 100 * want / rows),
                      src$quote$name("zoroze_cases"))
  src$sampled <- TRUE
  src
}

# The number of rows of a stored table as the engine's statistics estimate
# it; NA where it has none.
estimatedRows <- function(src) {
  if (is.null(src$stored) || is.null(src$dialect$estimatedRows)) return(NA_real_)
  got <- tableQuery(src, src$dialect$estimatedRows(src$quote$string(src$stored)),
                    "the number of rows the engine estimates", scans = 0)
  n <- if (nrow(got)) as.numeric(got[[1L]]) else NA_real_
  if (isTRUE(n > 0)) n else NA_real_
}

# What a query reads, for messages and the log of queries: the table, or
# its sample.
readWhat <- function(src, what) if (isTRUE(src$sampled)) paste(what, "in a sample of the rows") else what

# The groups of the numeric columns as columnBuckets() finds them, on the
# rows of a sample: a column with few enough distinct values there is
# counted by those values, one with more by bins cut at the sample's
# quantiles. NULL where the sample holds no row.
sampledBuckets <- function(sampled, names, reader, maxThresholds) {
  ranges <- valueRanges(sampled, names, reader)
  bounds <- c(ranges$lo, ranges$hi)
  if (!isTRUE(ranges$n > 0) || all(is.na(bounds))) return(NULL)
  columnBuckets(sampled, names, reader, ranges, maxThresholds)
}

# The first level's counts of all rows, in the groups found on a sample,
# as growing counts every level (codedCounts()), and the space with each
# column's groups as all rows have them: the values and levels that rows in
# the tree have, and the bins' smallest and largest values (the neighbours
# of a threshold between two bins in the whole column). The count checks
# that the sample missed no distinct value of a column counted by its
# values and no level of a categorical column whose levels the table tells;
# where it missed some (an extreme value, a rare level), the rows that have
# them are counted by another query, which groups only those rows. NULL
# where a column then has more values than it may be counted by.
sampledLevel <- function(space, sampled, cap) {
  told <- which(vapply(space$columns, function(column) column$type == "levels" && is.null(column$levels),
                       logical(1)))
  if (length(told)) space <- fillLevels(space, tableLevelCounts(space, sampled))
  type <- vapply(space$columns, `[[`, "", "type")
  counts <- codedCounts(space, check = c(which(type == "values"), told))
  missed <- attr(counts, "unknown")
  if (length(missed)) {
    known <- vapply(space$columns[missed], groupCount, 0)
    other <- unknownCounts(space, missed, 4 * cap * length(missed))
    if (is.null(other)) return(NULL)
    for (j in missed[type[missed] == "values"]) {
      if (length(unique(other$num[other$col == j])) + known[missed == j] > cap) return(NULL)
    }
    counts <- rbind(counts, other)
  }
  attr(counts, "unknown") <- NULL
  for (j in told) space$columns[[j]]$levels <- NULL
  space <- fillLevels(space, counts)
  for (j in seq_along(space$columns)) {
    column <- space$columns[[j]]
    if (!column$type %in% c("values", "bins")) next
    rows <- counts[counts$col == j, , drop = FALSE]
    # (with weights, every value the sample found too: a row of weight 0 counts none)
    if (is.null(space$weight)) rows <- rows[rows$n > 0, , drop = FALSE]
    if (column$type == "values") {
      v <- sort(unique(c(if (!is.null(space$weight)) column$buckets$lo, rows$num)))
      b <- data.frame(n = sumBy(match(rows$num, v), rows$n, rep(TRUE, nrow(rows)), length(v)), lo = v, hi = v)
    } else {
      g <- sort(unique(rows$num))
      at <- match(rows$num, g)
      b <- data.frame(n = sumBy(at, rows$n, rep(TRUE, nrow(rows)), length(g)),
                      lo = unname(sumByMin(at, rows$lo, length(g))), hi = unname(sumByMax(at, rows$hi, length(g))))
    }
    space$columns[[j]]$buckets <- b
  }
  list(space = space, counts = counts)
}

# The smallest and largest value of each column and the number of rows, in
# one read of the table (growing has them from tableResponse()).
valueRanges <- function(src, names, reader) {
  values <- vapply(names, reader, "")
  parts <- c("COUNT(*) AS zoroze_zn", sprintf("MIN(%s) AS zoroze_zlo%d, MAX(%s) AS zoroze_zhi%d", values,
                                       seq_along(values), values, seq_along(values)))
  got <- tableQuery(src, sprintf("SELECT %s FROM %s", paste(parts, collapse = ", "), src$from),
                    readWhat(src, "the range of each numeric column"))
  list(n = as.numeric(got[[1L]]),
       lo = stats::setNames(vapply(seq_along(values), function(i) as.numeric(got[[2L * i]]), 0), names),
       hi = stats::setNames(vapply(seq_along(values), function(i) as.numeric(got[[2L * i + 1L]]), 0), names))
}

# How each numeric column is counted: by its distinct values, or by bins of
# about equal counts, found from histograms the database counts. The first
# histogram cuts each column's range in `fine` buckets of equal width and
# gives each bucket's count and smallest and largest value; a bucket whose
# two are equal holds one distinct value. A bucket of several values is cut
# again, by its own range, in the next histogram (one read of the table for
# every column): all of them while the column may still have few enough
# values to count each, only those that hold more than a share of the rows
# meant for a quarter of a bin once it has too many. So an extreme value
# takes a bucket of its own, the rows it stretched the range over are cut
# again, and the bins come out of about equal counts where equal widths
# would put nearly every row in one. At most `passes` histograms.
#
# Each column's buckets (sorted; n, lo, hi) are kept: they give the
# distinct values of a column counted by its values, the bounds of the bins,
# and the neighbours of a threshold in the whole column (tableReadableSplit()).
#
# With `first` (the SQL of the class, of the weight and of the categorical
# columns as text), every histogram also counts its buckets by class, and
# the first one the categorical columns' values and the classes of all
# rows: what the first level's counts need (see histogramLevel()).
columnBuckets <- function(src, names, reader, ranges, maxThresholds, passes = 4,
                          budget = 65536, maxOpen = 4096, first = NULL) {
  if (!length(names)) return(list())
  exact <- !is.finite(maxThresholds)
  bins <- if (exact) Inf else floor(maxThresholds) + 1
  cap <- if (exact) maxDistinctValues() else max(exactValues(), bins)
  fine <- if (exact) budget else min(budget, max(4 * cap, 16 * bins))
  n <- ranges$n
  endless <- names[is.infinite(ranges$lo[names]) | is.infinite(ranges$hi[names])]
  finite <- if (length(endless)) finiteRanges(src, endless, reader)
  state <- lapply(names, function(name) {
    lo <- ranges$lo[[name]]
    hi <- ranges$hi[[name]]
    empty <- is.na(lo) || is.na(hi)
    open <- if (empty) emptyBuckets() else if (name %in% endless) {
      # no equal widths span an infinite range: each infinity is a bucket
      # of its own, the finite values one bucket between them, all to be
      # counted (n unknown)
      flo <- finite$lo[[name]]
      fhi <- finite$hi[[name]]
      parts <- data.frame(n = NA_real_, lo = c(lo, flo, hi), hi = c(lo, fhi, hi))
      parts <- parts[c(is.infinite(lo), !is.na(flo), is.infinite(hi)), , drop = FALSE]
      parts[!duplicated(parts$lo), , drop = FALSE]
    } else data.frame(n = n, lo = lo, hi = hi)
    list(done = emptyBuckets(), open = open, many = FALSE, byClass = NULL)
  })
  names(state) <- names
  pass <- 0L
  extra <- NULL
  repeat {
    # a bucket of one value is done once counted; the others, cut again or
    # kept as they are
    for (name in names) {
      st <- state[[name]]
      single <- st$open$lo == st$open$hi & !is.na(st$open$n)
      st$done <- rbind(st$done, st$open[single, , drop = FALSE])
      several <- st$open[!single, , drop = FALSE]
      distinct <- nrow(st$done) + 2 * nrow(several)
      st$many <- distinct > cap
      if (st$many && exact) {
        stop(sprintf(paste("maxThresholds = Inf counts every distinct value, and the column '%s'",
                           "has %s of them, more than the %s a table is counted by",
                           "(options(zoroze.maxDistinctValues)): give maxThresholds a number"),
                     name, format(distinctCount(src, reader(name)), big.mark = ","),
                     format(cap, big.mark = ",", scientific = FALSE)), call. = FALSE)
      }
      crowded <- if (st$many) is.na(several$n) | several$n > n / (4 * bins) else rep(TRUE, nrow(several))
      # the most crowded first, so that the query stays of a bounded size
      crowded[order(-several$n)[-seq_len(min(nrow(several), maxOpen))]] <- FALSE
      if (pass >= passes) crowded[] <- FALSE
      st$done <- rbind(st$done, several[!crowded, , drop = FALSE])
      st$open <- several[crowded, , drop = FALSE]
      state[[name]] <- st
    }
    open <- names[vapply(state, function(st) nrow(st$open) > 0L, logical(1))]
    if (!length(open)) break
    pass <- pass + 1L
    cut <- bucketHistogram(src, vapply(open, reader, ""), lapply(state[open], `[[`, "open"),
                           if (pass == 1L) fine else budget,
                           if (!is.null(first)) utils::modifyList(first, list(all = pass == 1L)))
    for (i in seq_along(open)) {
      st <- state[[open[i]]]
      byClass <- attr(cut[[i]], "byClass")
      # the buckets cut again are replaced by their parts
      st$byClass <- if (!is.null(byClass)) rbind(st$byClass[!st$byClass$bucket %in% st$open$lo, , drop = FALSE], byClass)
      attr(cut[[i]], "byClass") <- NULL
      st$open <- cut[[i]]
      state[[open[i]]] <- st
    }
    if (pass == 1L) extra <- attr(cut, "first")
  }
  out <- lapply(names, function(name) {
    st <- state[[name]]
    b <- st$done[order(st$done$lo), , drop = FALSE]
    rownames(b) <- NULL
    # with maxThresholds = Inf a column is counted by its values, whose
    # number the guard above bounds, even where a bucket was left of several
    out <- if (exact || (!st$many && all(b$lo == b$hi))) list(type = "values", buckets = b) else {
      list(type = "bins", buckets = b, cuts = bucketCuts(b, bins))
    }
    if (!is.null(first) && !is.null(extra) && all(b$lo %in% st$byClass$bucket)) out$byClass <- st$byClass
    out
  })
  names(out) <- names
  attr(out, "first") <- extra
  out
}

emptyBuckets <- function() data.frame(n = numeric(), lo = numeric(), hi = numeric())

# The smallest and largest finite value of each column (NA where it has
# none), for a column whose range is infinite: one read of the table.
finiteRanges <- function(src, names, reader) {
  values <- vapply(names, reader, "")
  finite <- sprintf("CASE WHEN %s > %s AND %s < %s THEN %s END", values, src$dialect$number(-Inf), values,
                    src$dialect$number(Inf), values)
  parts <- sprintf("MIN(%s) AS zoroze_zlo%d, MAX(%s) AS zoroze_zhi%d", finite, seq_along(values), finite,
                   seq_along(values))
  got <- tableQuery(src, sprintf("SELECT %s FROM %s", paste(parts, collapse = ", "), src$from),
                    readWhat(src, "the finite range of each numeric column with an infinite value"))
  list(lo = stats::setNames(vapply(seq_along(values), function(i) as.numeric(got[[2L * i - 1L]]), 0), names),
       hi = stats::setNames(vapply(seq_along(values), function(i) as.numeric(got[[2L * i]]), 0), names))
}

# Cuts the given buckets (per column, a data frame of lo and hi) in about
# `budget` sub-buckets of equal width in all, at least 2 each, and counts
# them: one read of the table. Each row is placed in its bucket by a search
# over the buckets' bounds, then in its sub-bucket by its distance from the
# bucket's low end.
bucketHistogram <- function(src, values, open, budget, first = NULL) {
  dialect <- src$dialect
  number <- dialect$number
  keys <- vapply(seq_along(values), function(i) {
    # sorted, as the search over them needs (an engine returns groups in any order)
    b <- open[[i]][order(open[[i]]$lo), , drop = FALSE]
    # a bucket of one value (an infinity, counted once) is not cut
    single <- b$lo == b$hi
    parts <- max(2L, floor(budget / max(1L, sum(!single))))
    start <- cumsum(c(0L, ifelse(single, 1L, parts)))
    leaf <- function(r) {
      inside <- sprintf("zoroze_z%d >= %s AND zoroze_z%d <= %s", i, number(b$lo[r]), i, number(b$hi[r]))
      if (single[r]) return(sprintf("CASE WHEN %s THEN %d END", inside, start[r]))
      width <- (b$hi[r] - b$lo[r]) / parts
      sub <- sprintf("CASE WHEN zoroze_z%d >= %s THEN %d ELSE %s END", i, number(b$hi[r]), parts - 1L,
                     dialect$integer(sprintf("(zoroze_z%d - %s) / %s", i, number(b$lo[r]), number(width))))
      sprintf("CASE WHEN %s THEN %s END", inside, if (r == 1L) sub else sprintf("%d + %s", start[r], sub))
    }
    node <- function(lo, hi) {
      if (lo == hi) return(leaf(lo))
      mid <- (lo + hi) %/% 2
      sprintf("CASE WHEN zoroze_z%d <= %s THEN %s ELSE %s END", i, number(b$hi[mid]), node(lo, mid),
              node(mid + 1L, hi))
    }
    node(1L, nrow(b))
  }, "")
  columns <- sprintf("%s AS zoroze_z%d", values, seq_along(values))
  if (!is.null(first)) {
    columns <- c(columns, sprintf("%s AS zoroze_zc", first$classSQL),
                 if (!is.null(first$weight)) sprintf("%s AS zoroze_zw", first$weight),
                 if (first$all && length(first$texts)) sprintf("%s AS zoroze_t%d", first$texts, seq_along(first$texts)))
  }
  rows <- sprintf("(SELECT %s FROM %s) zoroze_rows", paste(columns, collapse = ", "), src$from)
  if (isTRUE(dialect$codedCounts) && !isFALSE(getOption("zoroze.codedCounts"))) {
    return(codedHistogram(src, keys, rows, first))
  }
  if (src$engine %in% groupingSetEngines()) return(groupedHistogram(src, keys, rows))
  key <- sprintf("CASE %s END", paste(sprintf("WHEN zoroze_k.zoroze_zj = %d THEN %s", seq_along(keys), keys),
                                      collapse = " "))
  value <- sprintf("CASE %s END", paste(sprintf("WHEN zoroze_k.zoroze_zj = %d THEN %s", seq_along(keys),
                                                dialect$double(sprintf("zoroze_z%d", seq_along(keys)))),
                                        collapse = " "))
  sql <- sprintf(paste("SELECT zoroze_zj, zoroze_zkey, COUNT(*) AS zoroze_zn, MIN(zoroze_zv) AS zoroze_zlo,",
                       "MAX(zoroze_zv) AS zoroze_zhi FROM (SELECT zoroze_k.zoroze_zj AS zoroze_zj,",
                       "%s AS zoroze_zkey, %s AS zoroze_zv FROM %s CROSS JOIN %s) zoroze_stack",
                       "WHERE zoroze_zkey IS NOT NULL GROUP BY zoroze_zj, zoroze_zkey"),
                 key, value, rows, dialect$indexRows(seq_along(values)))
  got <- tableQuery(src, sql, readWhat(src, "a histogram of each numeric column"))
  j <- as.integer(got[[1L]])
  lapply(seq_along(values), function(i) {
    at <- j == i
    data.frame(n = as.numeric(got[[3L]][at]), lo = as.numeric(got[[4L]][at]),
               hi = as.numeric(got[[5L]][at]))
  })
}

# The same histogram from one read of the rows by one GROUP BY on a whole
# number per row and column that packs the column and the bucket (as
# codedCounts() packs its groups).
#
# With `first` (see columnBuckets()) the class is packed in too (0, 1, 2
# for another label, 3 for none), and each column's buckets carry their
# counts by class (attribute byClass: the bucket's smallest value, the
# class, the rows, their weight, the smallest and largest value); with
# first$all the same read counts all rows by class (column 0) and the text
# columns' values by class (attribute first of the result).
codedHistogram <- function(src, keys, rows, first = NULL) {
  dialect <- src$dialect
  p <- length(keys)
  width <- 2^24  # room for a column's buckets (and classes)
  byClass <- !is.null(first)
  cls <- "COALESCE(zoroze_zc, 3)"
  packed <- if (byClass) sprintf("%.0f + (%s) * 4 + %s", seq_len(p) * width, keys, cls) else {
    sprintf("%.0f + %s", seq_len(p) * width, keys)
  }
  values <- dialect$double(sprintf("zoroze_z%d", seq_len(p)))
  texts <- NULL
  # the rows whose first column is NULL, in a bucket of their own when all
  # rows are counted: the first column's buckets then count every row, so
  # that no number of its own counts the rows by class (a number less for
  # each row to group)
  noValue <- width / 4 - 1
  all <- byClass && first$all
  if (all) {
    q <- length(first$texts)
    t <- sprintf("zoroze_t%d", seq_len(q))
    packed[1L] <- sprintf("%.0f + COALESCE(%s, %.0f) * 4 + %s", width, keys[1L], noValue, cls)
    # the text columns' numbers first: PostgreSQL unnests a row's arrays in
    # step and pads the shorter ones with NULL, so that the array of texts
    # holds only theirs (11.2 s instead of 11.5 s at 1e7 rows, bench/db.R)
    packed <- c(sprintf("CASE WHEN %s IS NOT NULL THEN %.0f + %s END", t, (p + seq_len(q)) * width, cls), packed)
    values <- c(rep(dialect$nullDouble, q), values)
    if (q) texts <- t
  }
  weight <- if (byClass && !is.null(first$weight)) "SUM(zoroze_zw)" else "COUNT(*)"
  sql <- sprintf(paste("SELECT zoroze_key, COUNT(*) AS zoroze_zn, MIN(zoroze_zv) AS zoroze_zlo,",
                       "MAX(zoroze_zv) AS zoroze_zhi, %s AS zoroze_zw%s FROM (SELECT %s AS zoroze_key, %s AS zoroze_zv%s%s FROM %s)",
                       "zoroze_codes WHERE zoroze_key IS NOT NULL GROUP BY zoroze_key%s"),
                 weight, if (!is.null(texts)) ", zoroze_ztxt" else "",
                 dialect$unnest(packed, "BIGINT"), dialect$unnest(values, "DOUBLE PRECISION"),
                 if (!is.null(texts)) paste0(", ", dialect$unnest(texts, "TEXT"), " AS zoroze_ztxt") else "",
                 if (byClass && !is.null(first$weight)) ", zoroze_zw" else "",
                 rows, if (!is.null(texts)) ", zoroze_ztxt" else "")
  got <- tableQuery(src, sql, readWhat(src, "a histogram of each numeric column"))
  key <- as.numeric(got[[1L]])
  j <- key %/% width
  rest <- key %% width
  bucket <- if (byClass) rest %/% 4 else rest
  class <- if (byClass) rest %% 4 else rep(NA_real_, length(key))
  n <- as.numeric(got$zoroze_zn)
  lo <- as.numeric(got$zoroze_zlo)
  hi <- as.numeric(got$zoroze_zhi)
  out <- lapply(seq_len(p), function(i) {
    at <- which(j == i & !(i == 1L & all & bucket == noValue))
    if (!byClass) return(data.frame(n = n[at], lo = lo[at], hi = hi[at]))
    # the buckets, whatever the class; each class's part named by its bucket's smallest value
    g <- match(bucket[at], sort(unique(bucket[at])))
    b <- data.frame(n = as.numeric(rowsum(n[at], g, reorder = TRUE)),
                    lo = as.numeric(tapply(lo[at], g, min)), hi = as.numeric(tapply(hi[at], g, max)))
    attr(b, "byClass") <- data.frame(bucket = b$lo[g], cls = class[at], rows = n[at],
                                     n = as.numeric(got$zoroze_zw[at]), lo = lo[at], hi = hi[at])
    b
  })
  if (all) {
    one <- which(j == 1)
    total <- rowsum(as.numeric(got$zoroze_zw[one]), class[one], reorder = TRUE)
    at <- which(j > p)
    attr(out, "first") <- rbind(
      data.frame(col = rep(0, nrow(total)), txt = rep(NA_character_, nrow(total)),
                 cls = as.numeric(rownames(total)), n = unname(total[, 1L]),
                 stringsAsFactors = FALSE),
      data.frame(col = j[at], txt = if (length(at)) as.character(got$zoroze_ztxt[at]) else character(), cls = class[at],
                 n = as.numeric(got$zoroze_zw[at]), stringsAsFactors = FALSE))
  }
  out
}

# The first level's counts (as codedCounts() gives them) from the
# histograms of columnBuckets() counted by class; NULL where they lack any
# (a column whose buckets were not all counted by class, a column counted
# by values whose bucket holds several).
histogramLevel <- function(space, buckets) {
  extra <- attr(buckets, "first")
  if (is.null(extra)) return(NULL)
  info <- vapply(space$info, `[[`, "", "name")
  texts <- setdiff(info, names(buckets))
  parts <- list(data.frame(col = 0L, num = NA_real_, txt = NA_character_, cls = extra$cls[extra$col == 0],
                           n = extra$n[extra$col == 0], lo = NA_real_, hi = NA_real_, stringsAsFactors = FALSE))
  for (j in seq_along(space$columns)) {
    column <- space$columns[[j]]
    name <- info[space$owner[j]]
    if (column$type == "positions") next
    if (column$type == "levels") {
      at <- extra$col == length(buckets) + match(name, texts)
      if (!any(at)) next
      parts[[length(parts) + 1L]] <- data.frame(col = j, num = NA_real_, txt = extra$txt[at], cls = extra$cls[at],
                                                n = extra$n[at], lo = NA_real_, hi = NA_real_,
                                                stringsAsFactors = FALSE)
      next
    }
    b <- buckets[[name]]
    rows <- b$byClass
    if (is.null(rows) || (column$type == "values" && !all(b$buckets$lo == b$buckets$hi))) return(NULL)
    rows <- rows[rows$bucket %in% b$buckets$lo, , drop = FALSE]
    if (!nrow(rows)) next
    # a bin: the bounds below a bucket's values, plus one
    group <- if (column$type == "bins") findInterval(rows$bucket, column$cuts, left.open = TRUE) + 1 else rows$bucket
    key <- paste(group, rows$cls)
    first <- !duplicated(key)
    parts[[length(parts) + 1L]] <- data.frame(
      col = j, num = group[first], txt = NA_character_, cls = rows$cls[first],
      n = as.numeric(rowsum(rows$n, key, reorder = FALSE)),
      lo = if (column$type == "bins") as.numeric(tapply(rows$lo, factor(key, unique(key)), min)) else NA_real_,
      hi = if (column$type == "bins") as.numeric(tapply(rows$hi, factor(key, unique(key)), max)) else NA_real_,
      stringsAsFactors = FALSE)
  }
  out <- do.call(rbind, parts)
  out$cls[out$cls == 3] <- NA
  out
}

# The same histogram from one read of the rows by a grouping set per column
# (for the engines of groupingSetEngines()).
groupedHistogram <- function(src, keys, rows) {
  p <- length(keys)
  selects <- c("COUNT(*) AS zoroze_zn", sprintf(paste("zoroze_k%d, GROUPING(zoroze_k%d) AS zoroze_g%d,",
                                                       "MIN(zoroze_v%d) AS zoroze_lo%d, MAX(zoroze_v%d) AS zoroze_hi%d"),
                                                 1:p, 1:p, 1:p, 1:p, 1:p, 1:p, 1:p))
  inner <- sprintf("SELECT %s FROM %s", paste(c(sprintf("%s AS zoroze_k%d", keys, 1:p),
                                                  sprintf("%s AS zoroze_v%d", src$dialect$double(sprintf("zoroze_z%d", 1:p)), 1:p)),
                                                collapse = ", "), rows)
  sql <- sprintf("SELECT %s FROM (%s) zoroze_keys GROUP BY GROUPING SETS (%s)", paste(selects, collapse = ", "),
                 inner, paste(sprintf("(zoroze_k%d)", 1:p), collapse = ", "))
  wide <- tableQuery(src, sql, readWhat(src, "a histogram of each numeric column"))
  lapply(1:p, function(i) {
    at <- wide[[sprintf("zoroze_g%d", i)]] == 0 & !is.na(wide[[sprintf("zoroze_k%d", i)]])
    data.frame(n = as.numeric(wide$zoroze_zn[at]), lo = as.numeric(wide[[sprintf("zoroze_lo%d", i)]][at]),
               hi = as.numeric(wide[[sprintf("zoroze_hi%d", i)]][at]))
  })
}

# The upper bounds of about `bins` bins of about equal counts, from sorted
# buckets: the largest value of the bucket at which the count passes each
# multiple of the total over `bins` (a bucket is never split).
bucketCuts <- function(b, bins) {
  total <- cumsum(b$n)
  n <- total[length(total)]
  at <- unique(vapply(seq_len(bins - 1L), function(k) which(total >= k * n / bins)[1L], integer(1)))
  at <- at[at < nrow(b)]
  sort(unique(b$hi[at]))
}

# The number of distinct values of a column, for the message that refuses it.
distinctCount <- function(src, value) {
  got <- tableQuery(src, sprintf("SELECT COUNT(DISTINCT %s) FROM %s", value, src$from),
                    "the number of distinct values of a column")
  as.numeric(got[[1L]])
}

# The bin of each value: a search tree of CASE expressions, so that a row
# is compared with about log2(bins) bounds.
binSQL <- function(value, cuts, number = sqlNumber) {
  node <- function(lo, hi) {
    if (lo == hi) return(as.character(lo))
    mid <- (lo + hi) %/% 2
    sprintf("CASE WHEN %s <= %s THEN %s ELSE %s END", value, number(cuts[mid]),
            node(lo, mid), node(mid + 1L, hi))
  }
  node(1L, length(cuts) + 1L)
}

# A categorical column as text, compared with the labels: the engine's text
# type of any length, so that no level is cut.
textSQL <- function(src, name, kind) {
  quote <- src$quote
  col <- quote$name(name)
  x <- src$proto[[name]]
  if (kind == "logical" || is.logical(x)) {
    return(sprintf("CASE WHEN %s = %s THEN 'TRUE' WHEN %s = %s THEN 'FALSE' END",
                   col, quote$logical(TRUE), col, quote$logical(FALSE)))
  }
  if (is.character(x)) col else src$dialect$text(col)
}

# The levels of a categorical predictor that need no query: a declared
# factor's own, FALSE and TRUE for a logical; NULL for those the table tells
# (its distinct values in R's order, from the first level's counts). An
# ordered factor needs its order declared: the table cannot tell it.
declaredLevels <- function(name, x, kind) {
  if (kind == "logical") return(c("FALSE", "TRUE"))
  if (kind == "ordered" && !length(levels(x))) {
    stop(sprintf(paste("the ordered factor '%s' needs its levels in their order: declare them",
                       "with withColumnTypes(data, %s = ordered(character(), levels = ...))"),
                 name, name), call. = FALSE)
  }
  if (is.factor(x) && length(levels(x))) return(levels(x))
  NULL
}

# The distinct values of the categorical columns whose levels the table
# tells, in the long form of the counts (col, txt): one read of the rows, a
# grouping set per column.
tableLevelCounts <- function(space, src = space$src) {
  js <- which(vapply(space$columns, function(column) column$type == "levels" && is.null(column$levels),
                     logical(1)))
  keys <- sprintf("zoroze_t%d", js)
  inner <- sprintf("SELECT %s FROM %s", paste(sprintf("%s AS %s", vapply(space$columns[js], `[[`, "", "value"),
                                                       keys), collapse = ", "), src$from)
  sql <- sprintf("SELECT %s FROM (%s) zoroze_texts GROUP BY GROUPING SETS (%s)",
                 paste(c(keys, sprintf("GROUPING(%s) AS zoroze_g%d", keys, js)), collapse = ", "), inner,
                 paste(sprintf("(%s)", keys), collapse = ", "))
  wide <- tableQuery(src, sql, readWhat(src, "the levels of the categorical columns"))
  do.call(rbind, lapply(seq_along(js), function(i) {
    at <- wide[[sprintf("zoroze_g%d", js[i])]] == 0
    data.frame(col = rep(js[i], sum(at)), txt = as.character(wide[[keys[i]]][at]), stringsAsFactors = FALSE)
  }))
}

# The space with the levels that counts of all its rows found for the
# columns whose levels the table tells.
fillLevels <- function(space, got) {
  for (j in seq_along(space$columns)) {
    column <- space$columns[[j]]
    if (column$type != "levels" || !is.null(column$levels)) next
    p <- space$owner[j]
    info <- space$info[[p]]
    lv <- sort(unique(as.character(got$txt[got$col == j & !is.na(got$txt)])))
    space$columns[[j]]$levels <- lv
    info$levels <- lv
    if (info$kind %in% c("factor", "character")) info$proto <- factor(character(), levels = lv)
    space$info[[p]] <- info
  }
  space
}

# Whether a row is still in the tree: no chosen cue takes it (a test that
# is unknown takes nothing). With `lastTakes`, whether the last cue took it
# among the rows the others left.
aliveSQL <- function(exclusions, lastTakes = FALSE) {
  if (!length(exclusions)) return("1 = 1")
  if (lastTakes) {
    L <- length(exclusions)
    before <- if (L > 1L) paste0("WHEN ", exclusions[-L], " THEN 0 ", collapse = "") else ""
    return(sprintf("CASE %sWHEN %s THEN 1 ELSE 0 END = 1", before, exclusions[L]))
  }
  sprintf("CASE %s ELSE 1 END = 1", paste0("WHEN ", exclusions, " THEN 0", collapse = " "))
}

# The rows in the tree with their class (zoroze_zc), weight (zoroze_zw, where weighed) and
# the value each search column reads (z1, z2, ...).
aliveRows <- function(space) {
  sprintf("(SELECT %s FROM %s WHERE %s) zoroze_alive", rowColumns(space), space$src$from,
          aliveSQL(space$state$exclusions, isTRUE(space$state$lastTaken)))
}

# The select list of aliveRows(): each row's class, weight and values.
rowColumns <- function(space) {
  values <- vapply(seq_along(space$columns), function(j) {
    sprintf("%s AS zoroze_z%d", space$columns[[j]]$value, j)
  }, "")
  weight <- if (is.null(space$weight)) "" else sprintf("%s AS zoroze_zw, ", space$weight)
  sprintf("%s AS zoroze_zc, %s%s", space$classSQL, weight, paste(values, collapse = ", "))
}

# The count of a group: its rows, or the sum of their weights.
countSQL <- function(space, weight = "zoroze_zw") if (is.null(space$weight)) "COUNT(*)" else sprintf("SUM(%s)", weight)

#' @export
spaceCounts.zorozeSqlSpace <- function(space, maxThresholds) {
  got <- if (!is.null(space$state$first) && !length(space$state$exclusions)) {
    space$state$first
  } else {
    less <- lessTaken(space)
    if (is.null(less)) countLevel(space) else less
  }
  space$state$first <- NULL
  got$n <- as.numeric(got$n)
  reportLevel(space)
  # what a candidate of this level takes is read from these counts
  space$state$counts <- got
  space$state$countsAt <- length(space$state$exclusions)
  # kept for the exits of the final tree (knownExits())
  if (is.null(space$state$levels)) space$state$levels <- new.env(hash = TRUE)
  space$state$levels[[takeKey(space$state$exclusions)]] <- got
  if (any(!is.na(got$cls) & got$cls == 2)) {
    stop(sprintf("the response '%s' has rows whose label is neither %s nor %s", space$crit@name,
                 space$crit@positive, space$crit@negative), call. = FALSE)
  }
  total <- got[got$col == 0, ]
  classCount <- function(rows, class) sum(rows$n[!is.na(rows$cls) & rows$cls == class])
  out <- list(P = classCount(total, 1), N = classCount(total, 0),
              numeric = vector("list", length(space$columns)),
              coded = vector("list", length(space$columns)))
  counts <- if (is.null(space$weight)) as.integer else as.numeric
  for (j in seq_along(space$columns)) {
    column <- space$columns[[j]]
    rows <- got[got$col == j, ]
    if (column$type == "positions") rows <- got[got$col == j + 1L, ]
    if (column$type == "levels") {
      out$coded[[j]] <- levelCounts(rows, column$levels, counts)
    } else {
      out$numeric[[j]] <- thresholdCounts(rows, column, maxThresholds, counts)
    }
  }
  # what the fan's path chooses its next cue from (see pathNextCue())
  space$state$raw <- list(key = takeKey(space$state$exclusions), raw = out)
  out
}

# In an interactive session (or with options(zoroze.progress = TRUE)), a
# line per level counted: the level, the queries sent and the time since
# growing began; silent otherwise, and under suppressMessages().
reportLevel <- function(space) {
  if (!isTRUE(getOption("zoroze.progress", interactive()))) return(invisible())
  state <- space$state
  message(sprintf("growing on %s: level %d counted, %d queries, %.1f s", space$src$engine,
                  length(state$exclusions) + 1L, queryLog$queries - state$queriesAtStart,
                  proc.time()[["elapsed"]] - state$started))
}

# The counts of a level from those of the level before, less the counts of
# the rows its cue took, where it took fewer than it left: the query then
# groups fewer rows. Counts of rows only (a difference of sums of weights
# may leave a rounding error where a group is gone). A bin keeps the
# smallest and largest value it had at the level before: a threshold
# between two bins still lies between the rows that are left.
lessTaken <- function(space) {
  state <- space$state
  L <- length(state$exclusions)
  if (!is.null(space$weight) || isFALSE(getOption("zoroze.lessTaken")) ||
      !identical(state$countsAt, L - 1L) || is.null(state$taken)) {
    return(NULL)
  }
  before <- state$counts
  left <- sum(before$n[before$col == 0]) - state$taken
  if (state$taken >= left) return(NULL)
  state$lastTaken <- TRUE
  on.exit(state$lastTaken <- NULL)
  # counted already where the family's groups were (tableGroups())
  ahead <- state$ahead
  state$ahead <- NULL
  taken <- if (!is.null(ahead) && identical(ahead$key, takeKey(state$exclusions))) ahead$counts else countLevel(space)
  key <- function(x) sprintf("%d|%a|%s|%a", as.integer(x$col), as.numeric(x$num), x$txt, as.numeric(x$cls))
  at <- match(key(taken), key(before))
  if (anyNA(at)) return(NULL)  # (cannot be: the rows taken were among those counted)
  before$n[at] <- before$n[at] - as.numeric(taken$n)
  out <- before[before$n > 0, , drop = FALSE]
  rownames(out) <- NULL
  out
}

# What a level's query counts, for messages and the log of queries.
levelQueryWhat <- function(space) {
  if (isTRUE(space$state$lastTaken)) "the counts of the rows the last cue took" else "the counts of the candidate cues"
}

# The counts of one level, as the engine counts them fastest.
countLevel <- function(space) {
  if (isTRUE(space$src$dialect$codedCounts) && codable(space)) return(codedCounts(space))
  if (space$src$engine %in% groupingSetEngines()) groupedCounts(space) else stackedCounts(space)
}

# Whether every column's group has a number the engine can find: the
# distinct values of a column counted by its values are known, and so are
# a categorical column's levels.
codable <- function(space) {
  !isFALSE(getOption("zoroze.codedCounts")) &&
    all(vapply(space$columns, function(column) {
      switch(column$type,
             values = all(column$buckets$lo == column$buckets$hi),
             levels = !is.null(column$levels),
             TRUE)
    }, logical(1)))
}

# The same counts from one read of the rows, where each row gives one whole
# number per pack of columns: the pack, the combination of its columns'
# groups (the position of each one's value, bin or level; 0 for none) and
# the class, so that a single GROUP BY on one integer counts every column.
# A pack holds as many columns as keep its combinations under
# codedPackGroups() (at most one of them counted by bins, whose smallest
# and largest values come with the counts): on PostgreSQL each number a
# row gives costs about as much as a plain scan of the rows, so 8 columns
# in 4 packs are counted in about half the time of one number per column
# (bench/db.R). Each column's counts are its pack's summed over the others'
# groups, and the totals those of the first pack.
#
# `check`: the columns (counted by values, or by levels the table tells)
# whose rows may hold a value not among the column's distinct values, or a
# text not among its levels (where these were found on a sample): such a
# row is counted in a group of its own (the values' positions among bounds
# that hold each value alone: the value and the next double above it), left
# out of the column's counts, and the columns that have one are given as
# the result's attribute "unknown" (see sampledLevel()).
codedCounts <- function(space, check = integer()) {
  coded <- codedKeys(space, check)
  dialect <- space$src$dialect
  weight <- if (is.null(space$weight)) "" else ", zoroze_zw"
  bounds <- coded$bounds
  sql <- sprintf(paste("SELECT zoroze_key, %s AS zoroze_zn%s",
                       "FROM (SELECT %s AS zoroze_key%s%s FROM %s) zoroze_codes",
                       "GROUP BY zoroze_key"),
                 countSQL(space), if (bounds) ", MIN(zoroze_zv) AS zoroze_zlo, MAX(zoroze_zv) AS zoroze_zhi" else "",
                 dialect$unnest(coded$keys, "BIGINT"),
                 if (bounds) paste0(", ", dialect$unnest(coded$values, "DOUBLE PRECISION"), " AS zoroze_zv") else "",
                 weight, aliveRows(space))
  got <- tableQuery(space$src, sql, levelQueryWhat(space))
  codedLong(space, coded, as.numeric(got[[1L]]), as.numeric(got[[2L]]),
            if (bounds) as.numeric(got[[3L]]), if (bounds) as.numeric(got[[4L]]))
}

# The packed numbers of codedCounts(), each row's from the columns of
# aliveRows() (zoroze_z1, ...; zoroze_zc): `keys`, the SQL of each pack's
# number, each below `width` times the pack's index plus one; `values`, the
# SQL of each pack's binned column's value (for the bins' bounds, where
# `bounds`); and what codedLong() needs to read the counts back.
codedKeys <- function(space, check = integer()) {
  dialect <- space$src$dialect
  type <- vapply(space$columns, `[[`, "", "type")
  used <- which(type != "positions")
  width <- 2^20  # room for a pack's combinations (or a column's groups, at most 100,001) and the class
  cls <- "COALESCE(zoroze_zc, 3)"
  levelText <- function(column) vapply(column$levels, space$src$quote$string, "")
  code <- vapply(used, function(j) {
    column <- space$columns[[j]]
    z <- sprintf("zoroze_z%d", j)
    if (j %in% check && type[j] == "values") {
      # NULL 0; below the first value 1; the i-th value 2 * i; above it 2 * i + 1
      return(sprintf("COALESCE(%s + 1, 0)", dialect$position(z, checkedBounds(column$buckets$lo))))
    }
    if (j %in% check && type[j] == "levels") {
      return(sprintf("CASE WHEN %s IS NULL THEN 0 ELSE COALESCE(%s, %d) END", z,
                     dialect$levelPosition(z, levelText(column)), length(column$levels) + 1L))
    }
    sprintf("COALESCE(%s, 0)", switch(type[j],
      values = dialect$position(z, column$buckets$lo),
      bins = dialect$bins(z, column$cuts),
      levels = dialect$levelPosition(z, levelText(column))))
  }, "")
  sizes <- vapply(used, function(j) groupCount(space$columns[[j]]), 0) + 1
  checked <- used %in% check
  sizes[checked & type[used] == "values"] <- 2 * sizes[checked & type[used] == "values"]
  sizes[checked & type[used] == "levels"] <- sizes[checked & type[used] == "levels"] + 1
  packs <- packColumns(sizes, type[used] == "bins", min(codedPackGroups(), width / 4))
  keys <- vapply(seq_along(packs), function(p) {
    m <- packs[[p]]
    combo <- paste(ifelse(m$stride == 1, code[m$members], sprintf("%s * %.0f", code[m$members], m$stride)),
                   collapse = " + ")
    sprintf("%.0f + (%s) * 4 + %s", (p - 1) * width, combo, cls)
  }, "")
  values <- vapply(packs, function(m) {
    b <- used[m$members][type[used[m$members]] == "bins"]
    if (length(b)) dialect$double(sprintf("zoroze_z%d", b)) else dialect$nullDouble
  }, "")
  # the rows the last cue took are subtracted from the counts of the level
  # before, whose bins keep their smallest and largest values (lessTaken()):
  # without them the query unnests one array a row instead of two (2.0 s
  # instead of 2.4 s on the 2.9 million rows of a level at 1e7, bench/db.R)
  list(keys = keys, values = values, bounds = !isTRUE(space$state$lastTaken), packs = packs, sizes = sizes,
       used = used, type = type, checked = checked, width = width, check = check)
}

# The counts of codedCounts() in long form, from each packed number `key`
# and its count `n` (and, with bounds, the smallest and largest value of
# its bin, `lo` and `hi`).
codedLong <- function(space, coded, key, n, lo = NULL, hi = NULL) {
  packs <- coded$packs
  sizes <- coded$sizes
  used <- coded$used
  type <- coded$type
  checked <- coded$checked
  width <- coded$width
  unknown <- integer()
  pack <- key %/% width + 1
  rest <- key %% width
  combo <- rest %/% 4
  class <- rest %% 4
  if (is.null(lo)) lo <- rep(NA_real_, length(key))
  if (is.null(hi)) hi <- rep(NA_real_, length(key))
  parts <- list()
  # the totals: the first pack's rows by class
  at <- which(pack == 1)
  total <- rowsum(n[at], class[at], reorder = TRUE)
  parts[[1L]] <- data.frame(col = 0L, num = NA_real_, txt = NA_character_,
                            cls = as.numeric(rownames(total)), n = total[, 1L], lo = NA_real_, hi = NA_real_,
                            stringsAsFactors = FALSE)
  for (p in seq_along(packs)) {
    m <- packs[[p]]
    at <- which(pack == p)
    for (i in seq_along(m$members)) {
      j <- used[m$members[i]]
      column <- space$columns[[j]]
      group <- (combo[at] %/% m$stride[i]) %% sizes[m$members[i]]
      keep <- group > 0
      if (checked[m$members[i]]) {
        values <- type[j] == "values"
        other <- keep & if (values) group %% 2 == 1 else group == sizes[m$members[i]] - 1
        if (any(other)) unknown <- c(unknown, j)
        keep <- keep & !other
        if (values) group <- group %/% 2
      }
      if (!any(keep)) next
      g <- group[keep]
      cl <- class[at][keep]
      id <- g * 4 + cl
      first <- !duplicated(id)
      sums <- rowsum(n[at][keep], id, reorder = FALSE)[, 1L]
      bins <- type[j] == "bins"
      parts[[length(parts) + 1L]] <- data.frame(
        col = j, num = switch(type[j], values = column$buckets$lo[g[first]], bins = g[first],
                              levels = NA_real_),
        txt = if (type[j] == "levels") column$levels[g[first]] else NA_character_,
        cls = cl[first], n = unname(sums),
        lo = if (bins) as.numeric(tapply(lo[at][keep], factor(id, unique(id)), min)) else NA_real_,
        hi = if (bins) as.numeric(tapply(hi[at][keep], factor(id, unique(id)), max)) else NA_real_,
        stringsAsFactors = FALSE)
    }
  }
  out <- do.call(rbind, parts)
  out$cls[out$cls == 3] <- NA
  rownames(out) <- NULL
  if (length(coded$check)) attr(out, "unknown") <- sort(unique(unknown))
  out
}

# Bounds among which width_bucket() puts each of the sorted distinct values
# `v` alone: each value, then the next double above it (none above
# infinity, which holds no other value).
checkedBounds <- function(v) {
  bounds <- c(rbind(v, vapply(v, nextDouble, 0, up = TRUE)))
  if (length(v) && v[length(v)] == Inf) bounds <- bounds[-length(bounds)]
  bounds
}

# The rows of the columns `js` whose value is not among the column's
# distinct values, or whose text is not among its levels, counted by that
# value or text and class, in the long form of codedCounts(): one read of
# the rows in the tree, which groups only those rows. NULL where they are
# more than `most` groups.
unknownCounts <- function(space, js, most) {
  dialect <- space$src$dialect
  type <- vapply(space$columns, `[[`, "", "type")
  tests <- vapply(js, function(j) {
    column <- space$columns[[j]]
    z <- sprintf("zoroze_z%d", j)
    if (type[j] == "values") {
      sprintf("%s %% 2 = 0", dialect$position(z, checkedBounds(column$buckets$lo)))
    } else {
      sprintf("(%s IS NOT NULL AND %s IS NULL)", z,
              dialect$levelPosition(z, vapply(column$levels, space$src$quote$string, "")))
    }
  }, "")
  num <- ifelse(type[js] == "values", dialect$double(sprintf("zoroze_z%d", js)), dialect$nullDouble)
  txt <- ifelse(type[js] == "levels", dialect$text(sprintf("zoroze_z%d", js)), dialect$nullText)
  weight <- if (is.null(space$weight)) "" else ", zoroze_zw"
  sql <- sprintf(paste("SELECT zoroze_zj, zoroze_znum, zoroze_ztxt, zoroze_zc, %s AS zoroze_zn FROM",
                       "(SELECT %s AS zoroze_zj, %s AS zoroze_znum, %s AS zoroze_ztxt, zoroze_zc%s FROM %s WHERE %s) zoroze_other",
                       "WHERE zoroze_zj IS NOT NULL GROUP BY zoroze_zj, zoroze_znum, zoroze_ztxt, zoroze_zc"),
                 countSQL(space), dialect$unnest(sprintf("CASE WHEN %s THEN %d END", tests, js), "INTEGER"),
                 dialect$unnest(num, "DOUBLE PRECISION"), dialect$unnest(txt, "TEXT"), weight, aliveRows(space),
                 paste(tests, collapse = " OR "))
  got <- tableQuery(space$src, dialect$firstRows(sql, most + 1), "the values a sample missed")
  if (nrow(got) > most) return(NULL)
  data.frame(col = as.integer(got[[1L]]), num = as.numeric(got[[2L]]), txt = as.character(got[[3L]]),
             cls = as.numeric(got[[4L]]), n = as.numeric(got[[5L]]), lo = rep(NA_real_, nrow(got)),
             hi = rep(NA_real_, nrow(got)), stringsAsFactors = FALSE)
}

# The most combinations of groups a pack of codedCounts() may have.
codedPackGroups <- function() getOption("zoroze.codedPackGroups", 4096)

# The number of groups a search column is counted in.
groupCount <- function(column) {
  switch(column$type, values = nrow(column$buckets), bins = length(column$cuts) + 1L,
         levels = length(column$levels))
}

# Columns of `sizes` groups (each with one for none) in packs whose
# combinations stay within `limit` (a column larger than that alone), at
# most one of `bins` in each: first fit, the largest first. Each pack's
# members and the stride of each member's group in the combination.
packColumns <- function(sizes, bins, limit) {
  packs <- list()
  for (i in order(-sizes, seq_along(sizes))) {
    fit <- 0L
    for (p in seq_along(packs)) {
      m <- packs[[p]]
      if (m$product * sizes[i] <= limit && !(bins[i] && m$bins)) {
        fit <- p
        break
      }
    }
    if (fit == 0L) {
      packs[[length(packs) + 1L]] <- list(members = i, stride = 1, product = sizes[i], bins = bins[i])
    } else {
      m <- packs[[fit]]
      packs[[fit]] <- list(members = c(m$members, i), stride = c(m$stride, m$product),
                           product = m$product * sizes[i], bins = m$bins || bins[i])
    }
  }
  packs
}

# Engines that count every grouping in one read of the rows by GROUP BY
# GROUPING SETS, which they hash; the others stack the columns
# (stackedCounts()), which on PostgreSQL took twice as long (bench/db.R).
groupingSetEngines <- function() getOption("zoroze.groupingSetEngines", c("PostgreSQL", "DuckDB"))

# What a search column is grouped by: its value, or its bin; NULL for the
# positions of an ordered factor, which come from its levels' counts.
groupKey <- function(column, j, dialect) {
  z <- sprintf("zoroze_z%d", j)
  # (a NULL value has no bin: the search tree would give it the last)
  switch(column$type, positions = NULL,
         bins = dialect$bins(z, column$cuts), z)
}

# The counts in long form: per search column (col, 0 for the totals) its
# groups' value (num, or txt for levels), class, count and, for bins, the
# smallest and largest value. One read of the rows in the tree: each row is
# joined to the small table of the columns' numbers (0 for the totals) and
# gives, for each, that column's group, so that one GROUP BY counts them all.
stackedCounts <- function(space) {
  dialect <- space$src$dialect
  keys <- lapply(seq_along(space$columns), function(j) groupKey(space$columns[[j]], j, space$src$dialect))
  used <- which(!vapply(keys, is.null, logical(1)))
  type <- vapply(space$columns, `[[`, "", "type")
  pick <- function(js, value, null) {
    if (!length(js)) return(null)
    sprintf("CASE %s END", paste(sprintf("WHEN zoroze_k.zoroze_zj = %d THEN %s", js, vapply(js, value, "")),
                                             collapse = " "))
  }
  numeric <- intersect(used, which(type != "levels"))
  text <- intersect(used, which(type == "levels"))
  binned <- intersect(used, which(type == "bins"))
  num <- pick(numeric, function(j) dialect$double(keys[[j]]), dialect$nullDouble)
  txt <- pick(text, function(j) dialect$text(keys[[j]]), dialect$nullText)
  value <- pick(binned, function(j) dialect$double(sprintf("zoroze_z%d", j)), dialect$nullDouble)
  weight <- if (is.null(space$weight)) "" else ", zoroze_zw"
  inner <- sprintf("SELECT zoroze_k.zoroze_zj AS zoroze_zj, %s AS zoroze_znum, %s AS zoroze_ztxt, %s AS zoroze_zv, zoroze_zc%s FROM %s CROSS JOIN %s",
                   num, txt, value, weight, aliveRows(space), dialect$indexRows(c(0L, used)))
  sql <- sprintf(paste("SELECT zoroze_zj, zoroze_znum, zoroze_ztxt, zoroze_zc, %s AS zoroze_zn, MIN(zoroze_zv) AS zoroze_zlo, MAX(zoroze_zv) AS zoroze_zhi",
                       "FROM (%s) zoroze_stack WHERE zoroze_zj = 0 OR zoroze_znum IS NOT NULL OR zoroze_ztxt IS NOT NULL",
                       "GROUP BY zoroze_zj, zoroze_znum, zoroze_ztxt, zoroze_zc"),
                 countSQL(space), inner)
  got <- tableQuery(space$src, sql, levelQueryWhat(space))
  names(got) <- c("col", "num", "txt", "cls", "n", "lo", "hi")
  got$col <- as.integer(got$col)
  got$num <- as.numeric(got$num)
  got$txt <- as.character(got$txt)
  got$lo <- as.numeric(got$lo)
  got$hi <- as.numeric(got$hi)
  got
}

# The same counts from one read of the rows: a grouping set per column,
# over the rows with each column's group computed once.
groupedCounts <- function(space) {
  keys <- lapply(seq_along(space$columns), function(j) groupKey(space$columns[[j]], j, space$src$dialect))
  used <- which(!vapply(keys, is.null, logical(1)))
  type <- vapply(space$columns, `[[`, "", "type")
  inner <- c("zoroze_zc", if (!is.null(space$weight)) "zoroze_zw",
             unlist(lapply(used, function(j) {
               c(sprintf("%s AS zoroze_k%d", keys[[j]], j),
                 if (type[j] == "bins") sprintf("zoroze_z%d AS zoroze_v%d", j, j))
             })))
  selects <- c("zoroze_zc AS zoroze_zcls", sprintf("%s AS zoroze_zn", countSQL(space)), unlist(lapply(used, function(j) {
    out <- c(sprintf("zoroze_k%d", j), sprintf("GROUPING(zoroze_k%d) AS zoroze_g%d", j, j))
    if (type[j] == "bins") {
      out <- c(out, sprintf("MIN(zoroze_v%d) AS zoroze_lo%d", j, j), sprintf("MAX(zoroze_v%d) AS zoroze_hi%d", j, j))
    }
    out
  })))
  sets <- c("(zoroze_zc)", sprintf("(zoroze_zc, zoroze_k%d)", used))
  sql <- sprintf("SELECT %s FROM (SELECT %s FROM %s) zoroze_keys GROUP BY GROUPING SETS (%s)",
                 paste(selects, collapse = ", "), paste(inner, collapse = ", "), aliveRows(space),
                 paste(sets, collapse = ", "))
  wide <- tableQuery(space$src, sql, levelQueryWhat(space))
  grouped <- lapply(used, function(j) wide[[sprintf("zoroze_g%d", j)]] == 0)
  total <- Reduce(`&`, lapply(grouped, `!`), rep(TRUE, nrow(wide)))
  parts <- list()
  parts[[1L]] <- data.frame(col = rep(0L, sum(total)), num = rep(NA_real_, sum(total)),
                            txt = rep(NA_character_, sum(total)), cls = wide$zoroze_zcls[total],
                            n = as.numeric(wide$zoroze_zn[total]), lo = rep(NA_real_, sum(total)),
                            hi = rep(NA_real_, sum(total)))
  for (i in seq_along(used)) {
    j <- used[i]
    key <- wide[[sprintf("zoroze_k%d", j)]]
    at <- grouped[[i]] & !is.na(key)
    m <- sum(at)
    levels <- type[j] == "levels"
    bins <- type[j] == "bins"
    parts[[length(parts) + 1L]] <- data.frame(
      col = rep(j, m), num = if (levels) rep(NA_real_, m) else as.numeric(key[at]),
      txt = if (levels) as.character(key[at]) else rep(NA_character_, m),
      cls = wide$zoroze_zcls[at], n = as.numeric(wide$zoroze_zn[at]),
      lo = if (bins) as.numeric(wide[[sprintf("zoroze_lo%d", j)]][at]) else rep(NA_real_, m),
      hi = if (bins) as.numeric(wide[[sprintf("zoroze_hi%d", j)]][at]) else rep(NA_real_, m))
  }
  do.call(rbind, parts)
}

# Known positives and negatives per level (`counts`: as.integer, or
# as.numeric for sums of weights).
levelCounts <- function(rows, levels, counts = as.integer) {
  code <- match(rows$txt, levels)
  keep <- !is.na(code) & !is.na(rows$cls)
  list(tp = counts(sumBy(code, rows$n, keep & rows$cls == 1, length(levels))),
       tn = counts(sumBy(code, rows$n, keep & rows$cls == 0, length(levels))))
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
thresholdCounts <- function(rows, column, maxThresholds, counts = as.integer) {
  if (column$type == "positions") {
    rows$num <- match(rows$txt, column$levels)
    rows <- rows[!is.na(rows$num) & !is.na(column$levels[rows$num]), ]
  }
  # a group of weight 0 is no group, as cases of weight 0 are none in memory
  rows <- rows[rows$n > 0, , drop = FALSE]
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
       tp = counts(cumsum(pos)[at]), tn = counts(cumsum(neg)[at]),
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
  test <- takeTest(space, k)
  state <- space$state
  counts <- if (identical(state$countsAt, length(state$exclusions))) {
    countedTake(space, k, state$counts)
  } else {
    queriedTake(space, test)
  }
  # kept for the exits of the final tree (knownExits())
  if (is.null(state$takes)) state$takes <- new.env(hash = TRUE)
  state$takes[[takeKey(state$exclusions, test)]] <- counts
  if (commit) {
    state$exclusions <- c(state$exclusions, test)
    state$taken <- counts[["taken"]]
  }
  counts
}

# The SQL test of the rows a candidate takes.
takeTest <- function(space, k) cueSQL(tableCue(k, space), space$src$quote, columnReader(space$src))

# The key of what a test takes among the rows that the tests `before` left.
takeKey <- function(before, test = NULL) paste(c("rows", before, test), collapse = "\r")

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
  # grouped outside, where a column of the table named zoroze_zc cannot shadow it
  weight <- if (is.null(space$weight)) "" else sprintf(", %s AS zoroze_zw", space$weight)
  sql <- sprintf("SELECT zoroze_zc, %s AS zoroze_zn FROM (SELECT %s AS zoroze_zc%s FROM %s WHERE (%s) AND %s) %s GROUP BY zoroze_zc",
                 countSQL(space), space$classSQL, weight, space$src$from, test,
                 aliveSQL(space$state$exclusions),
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
    split <- if (readable) {
      tableReadableSplit(k$split, k$test, info, space, space$columns[[k$column]])
    } else k$split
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

# readableSplit() with the bounds in the table: the largest value of the
# column on the low side of the threshold and the smallest on the high
# side, among all rows (with weights, among the rows of positive weight, as
# a case of weight 0 moves no threshold in memory). The column's buckets
# tell them unless the threshold lies inside a bucket of several values, or
# the rows are weighed (the buckets count the rows of weight 0 too); then
# the table is asked.
tableReadableSplit <- function(split, test, info, space, column) {
  if (!test %in% c("<=", ">=")) return(split)
  low <- function(v) if (test == "<=") v <= split else v < split
  b <- column$buckets
  inside <- !is.null(b) && any(b$lo < split & split < b$hi)
  if (!is.null(b) && !inside && is.null(space$weight)) {
    below <- b$hi[low(b$hi)]
    above <- b$lo[!low(b$lo)]
    below <- if (length(below)) max(below) else -Inf
    above <- if (length(above)) min(above) else Inf
  } else {
    src <- space$src
    value <- columnReader(src)(info$name)
    lowSQL <- sprintf("%s %s %s", value, if (test == "<=") "<=" else "<", src$dialect$number(split))
    sql <- sprintf(paste("SELECT MAX(CASE WHEN %s THEN %s END) AS zoroze_below,",
                         "MIN(CASE WHEN NOT (%s) THEN %s END) AS zoroze_above FROM %s%s"),
                   lowSQL, value, lowSQL, value, src$from,
                   if (is.null(space$weight)) "" else sprintf(" WHERE %s > 0", space$weight))
    got <- tableQuery(src, sql, sprintf("the values of '%s' next to a threshold", info$name))
    below <- as.numeric(got[[1L]])
    above <- as.numeric(got[[2L]])
    if (is.na(below)) below <- -Inf
    if (is.na(above)) above <- Inf
  }
  splitBetweenValues(split, test, below, above,
                     time = info$kind == "time" && !inherits(info$proto, "difftime"))
}

# A table's cases in the tree are the rows no committed cue took: a mark is
# the committed cues' tests, with the counts of the level they were read at.
#' @export
spaceMark.zorozeSqlSpace <- function(space) {
  state <- space$state
  list(exclusions = state$exclusions, counts = state$counts, countsAt = state$countsAt,
       taken = state$taken)
}
#' @export
spaceRestore.zorozeSqlSpace <- function(space, mark) {
  state <- space$state
  state$exclusions <- mark$exclusions
  state$counts <- mark$counts
  state$countsAt <- mark$countsAt
  state$taken <- mark$taken
  invisible(NULL)
}
#' @export
spaceForget.zorozeSqlSpace <- function(space, mark) invisible(NULL)
