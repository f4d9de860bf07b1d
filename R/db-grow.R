#' @include db-space.R db-predict.R grow.R
NULL

# growTree() on a lazy database table: the same growing as on a data frame,
# over a space whose counts the database computes.

growTreeTable <- function(formula, data, algorithm = c("fan", "dynamic", "static"), maxCues = 4,
                          goal = c("bacc", "acc", "wacc", "cost", "dprime"), sens.w = 0.5,
                          cost = defaultCost, positive = NULL, maxThresholds = 256,
                          minExit = NULL, levelSets = TRUE, cueCosts = NULL, folds = NULL,
                          columnTypes = NULL, call = NULL) {
  algorithm <- matchChoice(algorithm, c("fan", "dynamic", "static"), "algorithm")
  if (is.null(minExit) && algorithm == "fan") minExit <- 1
  grown <- tableSetup(formula, data, maxCues, goal, sens.w, cost, positive, maxThresholds,
                      minExit, levelSets, cueCosts, folds, columnTypes)
  setup <- grown$setup
  space <- grown$space
  toCue <- function(k) tableCue(k, space, readable = TRUE)
  if (algorithm == "fan") {
    cues <- fanCues(setup, space, toCue, function(pairs) tableGroups(space, pairs))
  } else {
    grow <- if (algorithm == "dynamic") growDynamic else growStatic
    chosen <- grow(space, setup$score, setup$maxCues, setup$maxThresholds, setup$minExit,
                   setup$levelSets)
    cues <- lapply(chosen, toCue)
  }
  if (!length(cues) && trivialGoal(grown$P, grown$N, setup$score)$pred == 0) {
    cues <- list(constantCue(0, 0L))
  }
  scoreTable(treeFromCues(setup, cues, algorithm, call), data, grown$src)
}

# The known positives and negatives of the table's rows in groups by which
# cues of the family's pairs take them, counted by the database (as
# flagGroups() counts them from the flags): one query.
tableGroups <- function(space, pairs) {
  src <- space$src
  quote <- src$quote
  reader <- columnReader(src)
  state <- vapply(seq_along(pairs), function(i) {
    sprintf("%d * (CASE WHEN %s THEN 1 WHEN %s THEN 2 ELSE 0 END)", 3L^(i - 1L),
            cueSQL(pairs[[i]]$positive, quote, reader), cueSQL(pairs[[i]]$negative, quote, reader))
  }, "")
  sql <- sprintf("SELECT zk, zc, COUNT(*) AS zn FROM (SELECT %s AS zk, %s AS zc FROM %s) %s GROUP BY zk, zc",
                 paste(state, collapse = " + "), space$classSQL, src$from,
                 quote$name("zoroze_groups"))
  got <- tableQuery(src, sql, "the rows by the cues of the family that take them")
  code <- as.integer(got[[1L]])
  cls <- got[[2L]]
  n <- as.numeric(got[[3L]])
  known <- !is.na(cls)
  groups <- rowsum(cbind(pos = ifelse(known & cls == 1, n, 0), neg = ifelse(known & cls == 0, n, 0)),
                   code, reorder = FALSE)
  groups
}

# growTrees() on a lazy database table: the family of the best cue pairs
# ranked on the whole table, each tree scored by the table's counts.
growTreesTable <- function(formula, data, maxCues = 4,
                           goal = c("bacc", "acc", "wacc", "cost", "dprime"), sens.w = 0.5,
                           cost = defaultCost, positive = NULL, maxThresholds = 256,
                           minExit = NULL, levelSets = TRUE, cueCosts = NULL, folds = NULL,
                           columnTypes = NULL, call = NULL) {
  grown <- tableSetup(formula, data, maxCues, goal, sens.w, cost, positive, maxThresholds,
                      minExit, levelSets, cueCosts, folds, columnTypes)
  setup <- grown$setup
  space <- grown$space
  found <- collectCandidates(space, setup$maxThresholds, setup$levelSets, setup$minExit,
                             setup$score)
  pairs <- cuePairsFrom(found, space, setup, NULL, toCue = function(k) tableCue(k, space, readable = TRUE))
  score <- function(cues) scoreTable(treeFromCues(setup, cues, "family", call), data, grown$src)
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
# class), the class counts, and the search space over the table.
tableSetup <- function(formula, data, maxCues, goal, sens.w, cost, positive, maxThresholds,
                       minExit, levelSets, cueCosts, folds, columnTypes) {
  if (!is.null(folds)) {
    stop("'folds' needs the cases in memory: grow from a data frame to choose by folds",
         call. = FALSE)
  }
  src <- tableSource(data)
  if (is.null(columnTypes)) columnTypes <- attr(data, "zorozeColumnTypes")
  types <- declaredTypes(src$proto, columnTypes)
  response <- tableResponse(formula, src, types)
  frame <- list(data = response$standIn, vars = formulaVariables(formula, response$standIn))
  setup <- growingSetup(frame, maxCues, goal, sens.w, cost, positive, maxThresholds, minExit,
                        levelSets, cueCosts)
  setup$crit@result <- logical()
  setup$y <- logical()
  P <- response$counts[[setup$crit@positive]]
  N <- sum(response$counts) - P
  if (is.null(setup$minExitGiven)) setup$minExit <- defaultMinExit(P + N)
  setup$classCounts <- c(P, N)
  checkExitRoom(setup, P + N)
  checkTableColumns(setup$vars$predictors, src)
  space <- sqlSpace(src, setup$vars$predictors, types, setup$crit, setup$cueCosts,
                    setup$maxThresholds)
  list(setup = setup, src = src, space = space, P = P, N = N)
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

# The response's classes and their counts in the table, and a stand-in data
# frame (one row per observed class) from which growingSetup() builds the
# criterion as it would from the table's column.
tableResponse <- function(formula, src, types) {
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
  got <- tableQuery(src, sprintf("SELECT %s AS v, COUNT(*) AS n FROM %s WHERE %s IS NOT NULL GROUP BY %s",
                                 col, src$from, col, col),
                    sprintf("the classes of '%s'", name))
  x <- types[[name]]
  values <- got[[1L]]
  counts <- as.numeric(got[[2L]])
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
  list(standIn = standIn, counts = countsByClass(counts, observed))
}

# Counts by class label, with the labels a logical or 0/1 response gets.
countsByClass <- function(counts, observed) {
  labels <- if (is.logical(observed)) as.character(observed) else if (is.numeric(observed)) {
    as.character(as.integer(observed))
  } else as.character(observed)
  stats::setNames(counts, labels)
}
