#' @include db-table.R
NULL

# predict() and scoreTree() on a lazy database table: the predictions are
# columns added to the lazy table, the scores one GROUP BY counted where the
# data live.

# The lazy table with the prediction columns added: `.pred_class`; for type
# "prob" `.pred_<negative>` and `.pred_<positive>`; for "level" `.pred_level`.
predictTable <- function(object, newdata, type = c("class", "prob", "level"), laplace = 0, ...) {
  checkIs(object, "fftree", "object")
  type <- matchChoice(type, c("class", "prob", "level"), "type")
  src <- tableSource(newdata)
  cues <- object@vostcues
  checkTableColumns(vapply(realCues(cues), function(k) k@name, ""), src, "'newdata'")
  quote <- src$quote
  column <- columnReader(src)
  crit <- object@criterion
  exprs <- switch(type,
    class = list(.pred_class = treeCaseSQL(object, quote, column, function(pred) {
      quote$string(className(crit, pred))
    })),
    # a tree without a real cue takes every case at no level, as predict() says
    level = list(.pred_level = if (isConstantTree(cues)) "0" else levelSQL(object, quote, column)),
    prob = {
      p <- exitProbabilities(object, checkLaplace(laplace))
      number <- function(v) if (is.na(v)) "NULL" else sqlNumber(v)
      exitSQL <- function(values) treeCaseSQL(object, quote, column, function(pred) {
        number(values[1L])  # the residual exit; the default class is its class
      }, exitValue = function(i) number(values[i + 1L]))
      out <- list(exitSQL(1 - p), exitSQL(p))
      names(out) <- paste0(".pred_", c(crit@negative, crit@positive))
      out
    }
  )
  exprs <- lapply(exprs, dbplyr::sql)
  do.call(dplyr::mutate, c(list(newdata), exprs))
}

checkLaplace <- function(laplace) {
  if (!is.numeric(laplace) || length(laplace) != 1L || is.na(laplace) || laplace < 0 ||
      !is.finite(laplace)) {
    stop("'laplace' must be a number of at least 0", call. = FALSE)
  }
  as.vector(laplace)
}

# The exit level of each row: the position of the first cue that takes it,
# 0 for none.
levelSQL <- function(tree, quote, column) {
  treeCaseSQL(tree, quote, column, function(pred) "0", exitValue = function(i) as.character(i))
}

# The tree scored on the rows of a table: one query counts the rows at each
# exit level by class. The per-case slots (result, predictedBy, the cues'
# flags, the criterion's classes) stay empty; every statistic is there.
# `weight`: NULL, or the SQL of each row's weight (a tree grown with
# `weights`), whose sums per exit and class make the weighted statistics
# that a tree grown on a data frame with the same weights reports.
scoreTable <- function(tree, newdata, src = tableSource(newdata), weight = NULL) {
  checkIs(tree, "fftree", "tree")
  cues <- tree@vostcues
  crit <- tree@criterion
  checkTableColumns(c(crit@name, vapply(realCues(cues), function(k) k@name, "")), src,
                    "'newdata'")
  quote <- src$quote
  # (names no column of a table has: ClickHouse reads an alias in place of a column)
  weighed <- !is.null(weight)
  sql <- sprintf(paste("SELECT zoroze_lvl, zoroze_cls, COUNT(*) AS zoroze_n%s FROM",
                       "(SELECT %s AS zoroze_lvl, %s AS zoroze_cls%s FROM %s) %s",
                       "GROUP BY zoroze_lvl, zoroze_cls"),
                 if (weighed) ", SUM(zoroze_zw) AS zoroze_w" else "",
                 levelSQL(tree, quote, columnReader(src)), responseSQL(crit, src),
                 if (weighed) sprintf(", %s AS zoroze_zw", weight) else "", src$from,
                 quote$name("zoroze_exits"))
  counts <- tableQuery(src, sql, "the counts at each exit")
  names(counts) <- c("lvl", "cls", "n", if (weighed) "w")
  other <- sum(as.numeric(counts$n[!is.na(counts$cls) & counts$cls == 2]))
  if (other > 0) {
    stop(sprintf("the response '%s' has %s row%s whose label is not one of the tree's classes (%s)",
                 crit@name, format(other), if (other > 1) "s" else "",
                 paste(c(crit@negative, crit@positive), collapse = ", ")), call. = FALSE)
  }
  exitTally(tree, counts)
}

# Fills the statistics slots from counts of rows by exit level (0 for none)
# and class (1, 0 or NA), as the native evaluation fills them from the cases.
exitTally <- function(tree, counts) {
  cues <- tree@vostcues
  L <- length(cues)
  lvl <- as.integer(counts$lvl)
  cls <- as.integer(counts$cls)
  n <- as.numeric(counts$n)
  count <- function(at, class) sum(n[lvl == at & !is.na(cls) & cls == class])
  positives <- vapply(seq_len(L), count, numeric(1), class = 1L)
  negatives <- vapply(seq_len(L), count, numeric(1), class = 0L)
  preds <- vapply(cues, function(k) k@pred, numeric(1))
  hi <- positives * (preds == 1)
  fa <- negatives * (preds == 1)
  mi <- positives * (preds == 0)
  cr <- negatives * (preds == 0)
  counted <- hi + fa + mi + cr
  # as the native evaluation counts them: all rows, less the known ones
  # taken by the levels before
  arriving <- sum(n) - c(0, cumsum(counted))[seq_len(L)]
  remaining <- sum(n) - sum(counted)
  defaultPositive <- L == 0 || preds[L] == 0
  residualP <- count(0L, 1L)
  residualN <- count(0L, 0L)
  restHi <- if (defaultPositive) residualP else 0
  restFa <- if (defaultPositive) residualN else 0
  restMi <- if (defaultPositive) 0 else residualP
  restCr <- if (defaultPositive) 0 else residualN
  crit <- tree@criterion
  crit@result <- logical()
  tree@criterion <- crit
  tree@vostcues <- lapply(cues, function(k) {
    k@predicts <- logical()
    k
  })
  tree@result <- logical()
  tree@predictedBy <- numeric()
  tree@classcounter <- counted
  tree@rest <- arriving
  tree@potential <- arriving
  tree@restCumulated <- as.integer(remaining)
  tree@resHi <- hi
  tree@resFa <- fa
  tree@resMi <- mi
  tree@resCr <- cr
  tree@endHi <- as.integer(sum(hi) + restHi)
  tree@endFa <- as.integer(sum(fa) + restFa)
  tree@endMi <- as.integer(sum(mi) + restMi)
  tree@endCr <- as.integer(sum(cr) + restCr)
  tree@restHi <- as.integer(restHi)
  tree@restFa <- as.integer(restFa)
  tree@restMi <- as.integer(restMi)
  tree@restCr <- as.integer(restCr)
  if (!is.null(counts$w)) attr(tree, "exitWeights") <- exitWeights(counts, L)
  tree
}

# The weighted known positives and negatives at each exit (levels 1..L,
# then the rows no cue took), as exitCounts() gives them for a tree whose
# cases and weights are in memory.
exitWeights <- function(counts, L) {
  lvl <- as.integer(counts$lvl)
  cls <- as.integer(counts$cls)
  w <- as.numeric(counts$w)
  w[is.na(w)] <- 0
  at <- c(seq_len(L), 0L)
  sums <- function(class) vapply(at, function(l) sum(w[lvl == l & !is.na(cls) & cls == class]), 0)
  cbind(pos = sums(1L), neg = sums(0L))
}
