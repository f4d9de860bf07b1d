#' @include db-space.R db-predict.R grow.R
NULL

# growTree() on a lazy database table: the same growing as on a data frame,
# over a space whose counts the database computes.

growTreeTable <- function(formula, data, algorithm = c("fan", "dynamic", "static"), maxCues = 4,
                          goal = c("bacc", "acc", "wacc", "cost", "dprime"), sens.w = 0.5,
                          cost = defaultCost, positive = NULL, maxThresholds = 256,
                          minExit = NULL, levelSets = TRUE, cueCosts = NULL, folds = NULL,
                          columnTypes = NULL, call = NULL, rows = NULL) {
  algorithm <- matchChoice(algorithm, c("fan", "dynamic", "static"), "algorithm")
  if (is.null(minExit) && algorithm == "fan") minExit <- 1
  grown <- tableSetup(formula, data, maxCues, goal, sens.w, cost, positive, maxThresholds,
                      minExit, levelSets, cueCosts, folds, columnTypes, rows)
  setup <- grown$setup
  space <- grown$space
  # each cue made, with the test that takes its rows (for knownExits())
  made <- new.env()
  made$cues <- list()
  toCue <- function(k) {
    cue <- tableCue(k, space, readable = TRUE)
    made$cues[[length(made$cues) + 1L]] <- list(cue = cue, test = takeTest(space, k), k = k)
    cue
  }
  if (algorithm == "fan") {
    cues <- fanCues(setup, space, toCue, function(pairs) tableGroups(space, pairs, setup))
  } else {
    grow <- if (algorithm == "dynamic") growDynamic else growStatic
    chosen <- grow(space, setup$score, setup$maxCues, setup$maxThresholds, setup$minExit,
                   setup$levelSets)
    cues <- lapply(chosen, toCue)
  }
  if (!length(cues) && trivialGoal(grown$P, grown$N, setup$score)$pred == 0) {
    cues <- list(constantCue(0, 0L))
  }
  tree <- treeFromCues(setup, cues, algorithm, call)
  exits <- knownExits(space, cues, made$cues, grown)
  if (!is.null(exits)) return(exitTally(tree, exits))
  scoreTable(tree, grown$data, grown$src, space$weight)
}

# The counts of the final tree's rows at each exit by class (as the exits'
# query of scoreTable() gives them), from what each cue took where it was
# tried on the rows the cues before it left, during growing; NULL where a
# cue was not tried there, or the rows are weighed (the tally needs the rows
# and their weights). So the tree is scored without another read of the
# table.
knownExits <- function(space, cues, made, grown) {
  if (!is.null(space$weight) || !length(cues) || isFALSE(getOption("zoroze.knownExits"))) return(NULL)
  tests <- character(length(cues))
  ks <- vector("list", length(cues))
  for (i in seq_along(cues)) {
    hit <- Filter(function(m) identical(m$cue, cues[[i]]), made)
    if (!length(hit)) return(NULL)
    tests[i] <- hit[[1L]]$test
    ks[[i]] <- hit[[1L]]$k
  }
  state <- space$state
  rows <- vector("list", length(cues))
  for (i in seq_along(cues)) {
    before <- tests[seq_len(i - 1L)]
    # taken when the cue was committed, or read from the counts of its level
    got <- if (!is.null(state$takes)) state$takes[[takeKey(before, tests[i])]]
    if (is.null(got) && !is.null(state$levels) && !is.null(counts <- state$levels[[takeKey(before)]])) {
      got <- countedTake(space, ks[[i]], counts)
    }
    if (is.null(got)) return(NULL)
    rows[[i]] <- got
  }
  tp <- vapply(rows, function(r) r[["tp"]], 0)
  tn <- vapply(rows, function(r) r[["tn"]], 0)
  taken <- vapply(rows, function(r) r[["taken"]], 0)
  unknown <- grown$rows - grown$P - grown$N
  data.frame(lvl = c(rep(seq_along(cues), each = 3L), 0L, 0L, 0L),
             cls = rep(c(1, 0, NA), length(cues) + 1L),
             n = c(rbind(tp, tn, taken - tp - tn), grown$P - sum(tp), grown$N - sum(tn),
                   unknown - sum(taken - tp - tn)))
}

# The known positives and negatives of the table's rows in groups by which
# cues of the family's pairs take them, counted by the database (as
# flagGroups() counts them from the flags): one query. Where the engine
# counts by packed numbers and the fan's path will count the rows its first
# cue takes next (see aheadLevel()), the same read counts those too.
tableGroups <- function(space, pairs, setup = NULL) {
  src <- space$src
  quote <- src$quote
  reader <- columnReader(src)
  state <- vapply(seq_along(pairs), function(i) {
    sprintf("%d * (CASE WHEN %s THEN 1 WHEN %s THEN 2 ELSE 0 END)", 3L^(i - 1L),
            cueSQL(pairs[[i]]$positive, quote, reader), cueSQL(pairs[[i]]$negative, quote, reader))
  }, "")
  weight <- if (is.null(space$weight)) "" else sprintf(", %s AS zoroze_zw", space$weight)
  what <- "the rows by the cues of the family that take them"
  # the group and the class in one number (the class 3 where unknown)
  packed <- sprintf("(%s) * 4 + COALESCE(%s, 3)", paste(state, collapse = " + "), space$classSQL)
  key <- NULL
  ahead <- if (!is.null(setup) && !is.null(src$dialect$unnestEither)) aheadLevel(space, setup)
  if (!is.null(ahead)) {
    # the family's numbers below 0, the level's (codedCounts()) at 0 and above;
    # a row the cue does not take gives its family's number alone (3.35 s
    # instead of 4.02 s for the two queries at 1e7 rows, bench/db.R)
    family <- sprintf("-1 - (%s)", packed)
    sql <- sprintf("SELECT zoroze_key, COUNT(*) AS zoroze_zn FROM (SELECT %s AS zoroze_key FROM (SELECT %s, %s AS zoroze_zt, %s AS zoroze_zf FROM %s) %s) zoroze_codes GROUP BY zoroze_key",
                   src$dialect$unnestEither("zoroze_zt", c("zoroze_zf", ahead$coded$keys), "zoroze_zf", "BIGINT"),
                   rowColumns(space), ahead$takes, family, src$from, quote$name("zoroze_groups"))
    got <- tableQuery(src, sql, paste(what, "and the counts of the rows the path's first cue takes"))
    key <- as.numeric(got[[1L]])
    n <- as.numeric(got[[2L]])
    level <- key >= 0
    space$state$ahead <- list(key = ahead$key, counts = codedLong(space, ahead$coded, key[level], n[level]))
    key <- -1 - key[!level]
    n <- n[!level]
  } else if (!is.null(src$dialect$unnest)) {
    # the group and the class packed in one number, which PostgreSQL groups
    # in its parallel workers (it does not on two expressions of the
    # table's columns, whose groups it guesses to be as many as the rows):
    # 2.0 s instead of 2.6 s at 1e7 rows (bench/db.R)
    sql <- sprintf("SELECT zoroze_zk, %s AS zoroze_zn FROM (SELECT %s AS zoroze_zk%s FROM %s) %s GROUP BY zoroze_zk",
                   countSQL(space),
                   src$dialect$unnest(packed, "BIGINT"),
                   weight, src$from, quote$name("zoroze_groups"))
    got <- tableQuery(src, sql, what)
    key <- as.numeric(got[[1L]])
    n <- as.numeric(got[[2L]])
  } else {
    sql <- sprintf("SELECT zoroze_zk, zoroze_zc, %s AS zoroze_zn FROM (SELECT %s AS zoroze_zk, %s AS zoroze_zc%s FROM %s) %s GROUP BY zoroze_zk, zoroze_zc",
                   countSQL(space), src$dialect$double(paste(state, collapse = " + ")), space$classSQL, weight,
                   src$from, quote$name("zoroze_groups"))
    got <- tableQuery(src, sql, what)
    code <- as.integer(got[[1L]])
    cls <- got[[2L]]
    n <- as.numeric(got[[3L]])
  }
  if (!is.null(key)) {
    code <- as.integer(key %/% 4)
    cls <- ifelse(key %% 4 == 3, NA_real_, key %% 4)
  }
  known <- !is.na(cls)
  groups <- rowsum(cbind(pos = ifelse(known & cls == 1, n, 0), neg = ifelse(known & cls == 0, n, 0)),
                   code, reorder = FALSE)
  groups
}

# The level the fan's path counts after its first cue, where it will be
# counted as the rows that cue takes (lessTaken()) by packed numbers: the
# key of its rows (takeKey()), the numbers of codedKeys() over them, and
# the SQL test of the rows the cue takes. NULL where the path's first cue
# cannot be told, or its level is counted otherwise.
aheadLevel <- function(space, setup) {
  state <- space$state
  if (!is.null(space$weight) || isFALSE(getOption("zoroze.lessTaken")) || isFALSE(getOption("zoroze.aheadLevel")) ||
      length(state$exclusions) || !identical(state$countsAt, 0L) || !codable(space)) {
    return(NULL)
  }
  k <- pathNextCue(space, setup)
  if (is.null(k)) return(NULL)
  taken <- countedTake(space, k, state$counts)[["taken"]]
  if (taken >= sum(state$counts$n[state$counts$col == 0]) - taken) return(NULL)
  test <- takeTest(space, k)
  state$exclusions <- test
  state$lastTaken <- TRUE
  on.exit({
    state$exclusions <- character()
    state$lastTaken <- NULL
  })
  list(key = takeKey(test), coded = codedKeys(space), takes = aliveSQL(test, lastTakes = TRUE))
}

# The cue the fan's path commits first (fanPath() with no first cue given),
# chosen as it chooses it from the first level's counts; NULL where it
# commits none, or the counts are not the first level's.
pathNextCue <- function(space, setup) {
  raw <- space$state$raw
  if (setup$maxCues < 2L || is.null(raw) || !identical(raw$key, takeKey(character()))) return(NULL)
  raw <- raw$raw
  found <- assembleCandidates(raw, space, setup$levelSets, setup$minExit,
                              goalSlope(setup$score, NULL, as.numeric(raw$P), as.numeric(raw$N)), fanMissing)
  first <- pathFirstCues(found, setup, space, 1L)
  if (length(first)) first[[1L]] else NULL
}

# growTrees() on a lazy database table: the family of the best cue pairs
# ranked on the whole table, each tree scored by the table's counts.
growTreesTable <- function(formula, data, maxCues = 4,
                           goal = c("bacc", "acc", "wacc", "cost", "dprime"), sens.w = 0.5,
                           cost = defaultCost, positive = NULL, maxThresholds = 256,
                           minExit = NULL, levelSets = TRUE, cueCosts = NULL, folds = NULL,
                           columnTypes = NULL, call = NULL, rows = NULL) {
  grown <- tableSetup(formula, data, maxCues, goal, sens.w, cost, positive, maxThresholds,
                      minExit, levelSets, cueCosts, folds, columnTypes, rows)
  setup <- grown$setup
  space <- grown$space
  found <- collectCandidates(space, setup$maxThresholds, setup$levelSets, setup$minExit,
                             setup$score)
  pairs <- cuePairsFrom(found, space, setup, NULL, toCue = function(k) tableCue(k, space, readable = TRUE))
  score <- function(cues) {
    scoreTable(treeFromCues(setup, cues, "family", call), grown$data, grown$src, space$weight)
  }
  out <- if (!length(pairs)) familyOf(list(score(list())), setup, 0L) else {
    checkFamilySize(length(pairs))
    fam <- familyKeptLists(pairs, tableGroups(space, pairs), setup$minExit)
    familyOf(lapply(fam$lists, score), setup, fam$patterns)
  }
  out$pattern <- NULL
  out
}

# What growing on a table needs, checked as growing on a data frame checks
# it: the setup of growingSetup() (on a stand-in with one row per observed
# class), the class counts, and the search space over the table's rows that
# `subset` and `na.action` keep (see tableRowArguments()).
#
# On a large stored table whose groups are found on a sample (see
# sqlSpace()), unweighted, the classes too are read from the sample, and the
# first level's count of all rows counts them: no read of the table for the
# classes alone. Where that count finds a label the sample did not show, the
# setup is made again from the classes of all rows.
tableSetup <- function(formula, data, maxCues, goal, sens.w, cost, positive, maxThresholds,
                       minExit, levelSets, cueCosts, folds, columnTypes, rows = NULL,
                       sampleClasses = TRUE) {
  if (!is.null(folds)) {
    stop("'folds' needs the cases in memory: grow from a data frame to choose by folds",
         call. = FALSE)
  }
  if (is.null(columnTypes)) columnTypes <- attr(data, "zorozeColumnTypes")
  naMode <- tableNaMode(if (is.null(rows)) stats::na.pass else rows$naAction)
  table <- subsetTable(data, rows$subset, rows$env)
  src <- tableSource(table)
  types <- declaredTypes(src$proto, columnTypes)
  weight <- tableWeightSQL(rows$weights, src, rows$env)
  estimate <- NA_real_
  sampled <- if (sampleClasses && is.null(weight) && is.numeric(maxThresholds) && length(maxThresholds) == 1L &&
                 isTRUE(is.finite(maxThresholds))) {
    estimate <- estimatedRows(src)
    sampledSource(src, estimate)
  }
  response <- tableResponse(formula, if (is.null(sampled)) src else sampled, types, weight,
                            ranges = is.null(sampled))
  if (!is.null(sampled) && length(response$counts) < 2L) {
    # (a class the sample may have missed)
    sampled <- NULL
    response <- tableResponse(formula, src, types, weight)
  }
  frame <- list(data = response$standIn, vars = formulaVariables(formula, response$standIn))
  setup <- growingSetup(frame, maxCues, goal, sens.w, cost, positive, maxThresholds, minExit,
                        levelSets, cueCosts)
  checkTableColumns(setup$vars$predictors, src)
  if (!is.null(sampled) && !any(vapply(setup$vars$predictors, function(name) {
    variableKind(types[[name]], name) %in% thresholdKinds
  }, logical(1)))) {
    # no numeric column, no sample of the groups (see sqlSpace()): the classes of all rows
    sampled <- NULL
    response <- tableResponse(formula, src, types, weight)
  }
  if (naMode != "pass") {
    used <- c(setup$vars$response, setup$vars$predictors)
    complete <- paste(sprintf("%s IS NOT NULL", vapply(used, src$quote$name, "")), collapse = " AND ")
    if (naMode == "fail") {
      got <- tableQuery(src, sprintf("SELECT COUNT(*) FROM %s WHERE NOT (%s)", src$from, complete),
                        "the rows with a missing value")
      if (as.numeric(got[[1L]]) > 0) stop("missing values in object", call. = FALSE)
    } else {
      src <- filteredSource(src, complete)
      if (!is.null(sampled)) sampled <- filteredSource(sampled, complete)
      response <- tableResponse(formula, if (is.null(sampled)) src else sampled, types, weight,
                                ranges = is.null(sampled))
    }
  }
  setup$crit@result <- logical()
  setup$y <- logical()
  counted <- function(P, N, known) {
    if (!is.null(weight) && (P == 0 || N == 0)) {
      stop(sprintf("the %s class '%s' of '%s' has no case of positive weight: a tree needs both",
                   if (P == 0) "positive" else "negative",
                   if (P == 0) setup$crit@positive else setup$crit@negative, setup$vars$response),
           call. = FALSE)
    }
    if (is.null(setup$minExitGiven)) setup$minExit <- defaultMinExit(known)
    setup$classCounts <- c(P, N)
    checkExitRoom(setup, P + N)
    setup
  }
  if (is.null(sampled)) {
    P <- response$counts[[setup$crit@positive]]
    N <- sum(response$counts) - P
    setup <- counted(P, N, response$known)
  }
  checkTableColumns(setup$vars$predictors, src)
  space <- sqlSpace(src, setup$vars$predictors, types, setup$crit, setup$cueCosts,
                    setup$maxThresholds, weight = weight, ranges = response$ranges,
                    rows = if (is.null(sampled)) response$ranges$n else estimate)
  if (is.null(sampled)) {
    return(list(setup = setup, src = src, space = space, P = P, N = N, data = table, rows = response$ranges$n))
  }
  first <- space$state$first
  totals <- if (!is.null(first)) first[first$col == 0, , drop = FALSE]
  if (is.null(totals) || any(totals$cls %in% 2)) {
    return(tableSetup(formula, data, maxCues, goal, sens.w, cost, positive, maxThresholds, minExit, levelSets,
                      cueCosts, folds, columnTypes, rows, sampleClasses = FALSE))
  }
  P <- sum(totals$n[totals$cls %in% 1])
  N <- sum(totals$n[totals$cls %in% 0])
  setup <- counted(P, N, P + N)
  list(setup = setup, src = src, space = space, P = P, N = N, data = table, rows = sum(totals$n))
}

# What growTree() and growTrees() were given of `subset`, `weights` and
# `na.action`, for growing on a table: the expressions, unevaluated, and the
# environment the call was made in.
tableRowArguments <- function(call, naAction, env) {
  list(subset = call$subset, weights = call$weights, naAction = naAction, env = env)
}

# How missing values are handled on a table: "pass" (na.pass, as in memory:
# a cue never takes a NULL), "omit" (na.omit and na.exclude: the rows with a
# NULL in a variable of the formula are filtered out by the engine) or
# "fail" (na.fail: an error where there is one).
tableNaMode <- function(naAction) {
  same <- function(f, name) identical(naAction, f) || identical(naAction, name)
  if (same(stats::na.pass, "na.pass")) return("pass")
  if (same(stats::na.omit, "na.omit") || same(stats::na.exclude, "na.exclude")) return("omit")
  if (same(stats::na.fail, "na.fail")) return("fail")
  stop(paste("on a database table 'na.action' must be na.pass, na.omit, na.exclude or na.fail:",
             "another function would need the rows in memory"), call. = FALSE)
}

# The table's rows that `subset` keeps: a condition on its columns, run by
# the engine as a filter (translated by dbplyr, as dplyr::filter() does). A
# subset by row numbers or by a vector of TRUE and FALSE is refused: a
# table's rows have no order.
subsetTable <- function(data, subset, env) {
  if (is.null(subset)) return(data)
  if (!length(intersect(all.vars(subset), colnames(data)))) {
    value <- tryCatch(eval(subset, env), error = function(e) NULL)
    if (!(is.logical(value) && length(value) == 1L && !is.na(value))) {
      stop(paste("on a database table 'subset' must be a condition on its columns (such as",
                 "subset = age > 30), which the engine runs: a table's rows have no positions"),
           call. = FALSE)
    }
  }
  eval(bquote(dplyr::filter(.(data), .(subset))), envir = list(), enclos = env)
}

# The SQL of each row's weight: `weights` names a numeric column of the
# table, or an expression of its columns (translated by dbplyr); NULL for
# none.
tableWeightSQL <- function(weights, src, env) {
  if (is.null(weights)) return(NULL)
  if (!length(intersect(all.vars(weights), names(src$proto)))) {
    stop(paste("on a database table 'weights' must be a column of the table (weights = w) or an",
               "expression of its columns"), call. = FALSE)
  }
  if (is.name(weights)) {
    x <- src$proto[[as.character(weights)]]
    if (!is.numeric(x) && !is.logical(x)) {
      stop(sprintf("'weights' must be a numeric column, and '%s' is %s", as.character(weights),
                   describeType(x)), call. = FALSE)
    }
    return(src$dialect$double(src$quote$name(as.character(weights))))
  }
  sql <- dbplyr::translate_sql_(list(weights), con = src$con)
  src$dialect$double(paste0("(", as.character(sql), ")"))
}

#' Declare the R types of a database table's columns
#'
#' A database table tells the type of each column only as the engine
#' stores it: text, numbers, dates. [growTree()] reads a text column as
#' character, numbers as numeric; declare a column's R type where it should
#' be read otherwise: a factor (with its levels in their order, or none to
#' take them from the table), an ordered factor (its levels in their order
#' are needed: the table cannot tell them), a `Date` or `POSIXct` that
#' SQLite stores as numbers, a logical stored as 0 and 1.
#'
#' @param data A lazy database table (`dplyr::tbl()`).
#' @param ... Columns as `name = <empty vector of the type>`, e.g.
#'   `stage = ordered(character(), levels = c("low", "mid", "high"))`,
#'   `day = as.Date(character())`.
#' @return `data`, carrying the declared types for [growTree()].
#' @examples
#' if (requireNamespace("RSQLite", quietly = TRUE) && requireNamespace("dbplyr", quietly = TRUE)) {
#'   con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
#'   DBI::dbWriteTable(con, "pima", MASS::Pima.tr)
#'   cases <- withColumnTypes(dplyr::tbl(con, "pima"), type = factor(levels = c("No", "Yes")))
#'   growTree(type ~ ., cases)
#'   DBI::dbDisconnect(con)
#' }
#' @export
withColumnTypes <- function(data, ...) {
  if (is.data.frame(data)) {
    stop(paste("'data' is a data frame, whose columns carry their types: withColumnTypes()",
               "declares those of a lazy database table (dplyr::tbl())"), call. = FALSE)
  }
  if (!isTableData(data)) stop("'data' must be a lazy database table (dplyr::tbl())", call. = FALSE)
  checkTable(data)
  types <- list(...)
  attr(data, "zorozeColumnTypes") <- c(attr(data, "zorozeColumnTypes")[setdiff(
    names(attr(data, "zorozeColumnTypes")), names(types))], types)
  data
}

# The table's zero-row data frame with the declared types put in: a factor
# (its levels, or none to take them from the table), an ordered factor with
# its levels in order, a Date or POSIXct stored as numbers, a logical
# stored as 0 and 1.
declaredTypes <- function(proto, columnTypes) {
  if (is.null(columnTypes)) return(proto)
  if (!is.list(columnTypes) || is.null(names(columnTypes)) || any(names(columnTypes) == "")) {
    stop("the column types must be named empty vectors, e.g. day = as.Date(character())",
         call. = FALSE)
  }
  unknown <- setdiff(names(columnTypes), names(proto))
  if (length(unknown)) {
    stop(sprintf("column types are declared for columns that are not in the table: %s",
                 paste0("'", unknown, "'", collapse = ", ")), call. = FALSE)
  }
  for (name in names(columnTypes)) proto[[name]] <- columnTypes[[name]][0]
  proto
}

# The response's classes and their counts in the table (sums of weights
# with `weight`), a stand-in data frame (one row per observed class) from
# which growingSetup() builds the criterion as it would from the table's
# column, the number of rows of a known class, and the range of each numeric
# column: one read of the table. Weights are checked here: never NULL,
# finite and at least 0, not all 0.
tableResponse <- function(formula, src, types, weight = NULL, ranges = TRUE) {
  if (!inherits(formula, "formula") || length(formula) != 3L || !is.name(formula[[2L]])) {
    # growingSetup() says what is wrong
    return(list(standIn = types, counts = numeric()))
  }
  name <- as.character(formula[[2L]])
  if (!name %in% names(types)) {
    stop(sprintf("variable '%s' is not in 'data'", name), call. = FALSE)
  }
  quote <- src$quote
  col <- quote$name(name)
  reader <- columnReader(src)
  numeric <- names(types)[vapply(names(types), function(v) {
    variableKind(types[[v]], v) %in% thresholdKinds && !is.logical(src$proto[[v]])
  }, logical(1))]
  values <- if (ranges) vapply(numeric, reader, "") else character()
  numeric <- numeric[seq_along(values)]
  ranges <- if (length(values)) sprintf("MIN(%s) AS zoroze_zlo%d, MAX(%s) AS zoroze_zhi%d", values, seq_along(values),
                                      values, seq_along(values))
  weights <- if (!is.null(weight)) {
    sprintf("SUM(%s) AS zoroze_zw, MIN(%s) AS zoroze_zwlo, MAX(%s) AS zoroze_zwhi, COUNT(%s) AS zoroze_zwn", weight, weight,
            weight, weight)
  }
  got <- tableQuery(src, sprintf("SELECT %s AS zoroze_v, %s FROM %s GROUP BY %s", col,
                                 paste(c("COUNT(*) AS zoroze_n", weights, ranges), collapse = ", "),
                                 src$from, col),
                    readWhat(src, sprintf("the classes of '%s'", name)))
  rowCounts <- as.numeric(got[[2L]])
  if (!is.null(weight)) checkTableWeights(got, sum(rowCounts))
  range <- function(i, f) {
    v <- as.numeric(got[[sprintf("zoroze_zlo%d", i)]])
    w <- as.numeric(got[[sprintf("zoroze_zhi%d", i)]])
    if (all(is.na(v))) NA_real_ else if (f == "lo") min(v, na.rm = TRUE) else max(w, na.rm = TRUE)
  }
  ranges <- list(n = sum(rowCounts),
                 lo = stats::setNames(vapply(seq_along(values), range, 0, f = "lo"), numeric),
                 hi = stats::setNames(vapply(seq_along(values), range, 0, f = "hi"), numeric))
  known <- !is.na(got[[1L]])
  got <- got[known, , drop = FALSE]
  x <- types[[name]]
  values <- got[[1L]]
  counts <- if (is.null(weight)) rowCounts[known] else as.numeric(got$zoroze_zw)
  if (is.factor(x)) {
    lv <- if (length(levels(x))) levels(x) else sort(unique(as.character(values)))
    observed <- factor(as.character(values), levels = lv)
  } else if (is.logical(x)) {
    observed <- as.logical(values)
  } else if (is.numeric(x)) {
    observed <- as.numeric(values)
  } else {
    observed <- factor(as.character(values), levels = sort(unique(as.character(values))))
  }
  names(counts) <- as.character(observed)
  standIn <- types[rep(NA_integer_, max(1L, length(observed))), , drop = FALSE]
  standIn[[name]] <- if (length(observed)) observed else x[NA_integer_]
  list(standIn = standIn, counts = countsByClass(counts, observed), known = sum(rowCounts[known]),
       ranges = ranges)
}

# The weights of a table's rows, as the model frame checks them in memory.
checkTableWeights <- function(got, rows) {
  if (sum(as.numeric(got$zoroze_zwn)) < rows) {
    stop(sprintf("'weights' must not be missing (%s rows of the table have none)",
                 format(rows - sum(as.numeric(got$zoroze_zwn)))), call. = FALSE)
  }
  lo <- min(as.numeric(got$zoroze_zwlo))
  hi <- max(as.numeric(got$zoroze_zwhi))
  if (!is.finite(lo) || !is.finite(hi) || lo < 0) {
    stop(sprintf("'weights' must be finite and at least 0 (the table's range from %s to %s)",
                 format(lo), format(hi)), call. = FALSE)
  }
  if (!(hi > 0)) stop("'weights' must not all be 0", call. = FALSE)
}

# Counts by class label, with the labels a logical or 0/1 response gets.
countsByClass <- function(counts, observed) {
  labels <- if (is.logical(observed)) as.character(observed) else if (is.numeric(observed)) {
    as.character(as.integer(observed))
  } else as.character(observed)
  stats::setNames(counts, labels)
}
