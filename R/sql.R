#' @include words.R
NULL

#' A tree as an SQL expression
#'
#' An SQL `CASE WHEN ... END` expression that gives each row of a table the
#' class the tree predicts, as a string: `SELECT <expression> AS class FROM
#' tab`. The cues are the `WHEN` branches in exit order and the default
#' class the `ELSE`.
#'
#' Names and labels are always quoted: through DBI (`dbQuoteIdentifier()`,
#' `dbQuoteString()`, `dbQuoteLiteral()`) when `con` is given, else as
#' standard SQL (identifiers in double quotes, strings in single quotes,
#' embedded quotes doubled).
#'
#' Missing values behave as in [predict()][predict.fftree]: a `NULL` makes a
#' test unknown, so the row falls through to the next cue; only a cue that
#' takes a factor's level `NA` takes it (`x IS NULL OR x IN (...)`).
#'
#' The values are compared with what a table written by `DBI::dbWriteTable()`
#' to SQLite (RSQLite) holds:
#' * numbers with the digits that give the threshold back exactly; an
#'   infinite threshold as `9e999`, which SQLite reads as infinity
#'   (`x <= Inf` and `x >= -Inf` become `x IS NOT NULL`);
#' * a `Date` column as its number of days since 1970-01-01, a `POSIXct`
#'   column as its seconds since 1970-01-01 00:00 UTC, a `difftime` column
#'   as a number in its units: the threshold is written as that number (not
#'   as text), so the column must hold the numbers, as RSQLite stores them;
#' * factor, ordered and character columns as text (an ordered cue
#'   `<=`/`>=` becomes the list of the levels it takes);
#' * logical columns as the integers 0 and 1 (through `dbQuoteLiteral()`
#'   when `con` is given).
#'
#' A tree without a real cue is just the literal of its class.
#'
#' @param tree An `fftree`.
#' @param con A DBI connection whose quoting rules to use (or another object
#'   DBI quotes for, such as a pool of connections), or `NULL`.
#' @return A string.
#' @examples
#' tree <- growTree(type ~ ., MASS::Pima.tr)
#' cat(treeSQL(tree))
#' @export
treeSQL <- function(tree, con = NULL) {
  if (!is(tree, "fftree")) stop("'tree' must be an fftree", call. = FALSE)
  if (!is.null(con) && !requireNamespace("DBI", quietly = TRUE)) {
    stop("quoting through a connection needs the package DBI", call. = FALSE)
  }
  if (!is.null(con) && !dbiQuotes(con)) {
    stop(sprintf("'con' must be NULL or a DBI connection, not an object of class %s",
                 class(con)[1L]), call. = FALSE)
  }
  crit <- tree@criterion
  cues <- tree@vostcues
  quote <- sqlQuoting(con)
  if (isConstantTree(cues)) {
    return(quote$string(className(crit, if (length(cues)) cues[[1L]]@pred else 1)))
  }
  whens <- vapply(cues, function(k) {
    sprintf("WHEN %s THEN %s", cueSQL(k, quote), quote$string(className(crit, k@pred)))
  }, "")
  paste0("CASE ", paste(whens, collapse = " "), " ELSE ",
         quote$string(className(crit, defaultPred(cues))), " END")
}

# Whether DBI's quoting functions take `con`: a DBIConnection, or another
# object they have methods for, such as a pool of connections.
dbiQuotes <- function(con) {
  if (methods::is(con, "DBIConnection")) return(TRUE)
  generics <- list(DBI::dbQuoteIdentifier, DBI::dbQuoteString, DBI::dbQuoteLiteral)
  all(vapply(generics, function(f) {
    any(vapply(class(con), function(cl) methods::hasMethod(f, cl), logical(1)))
  }, logical(1)))
}

sqlQuoting <- function(con) {
  if (is.null(con)) {
    return(list(
      name = function(x) paste0("\"", gsub("\"", "\"\"", x, fixed = TRUE), "\""),
      string = function(x) paste0("'", gsub("'", "''", x, fixed = TRUE), "'"),
      logical = function(x) if (x) "1" else "0"
    ))
  }
  list(
    name = function(x) as.character(DBI::dbQuoteIdentifier(con, x)),
    string = function(x) as.character(DBI::dbQuoteString(con, x)),
    logical = function(x) as.character(DBI::dbQuoteLiteral(con, x))
  )
}

sqlNumber <- function(x) {
  if (is.infinite(x)) return(if (x > 0) "9e999" else "-9e999")
  formatNumber(x)
}

# One cue's test; a NULL value leaves it unknown, so the row is not taken.
cueSQL <- function(k, quote) {
  if (k@kind == "constant") return("1 = 1")
  col <- quote$name(k@name)
  if (k@kind %in% thresholdKinds) {
    if ((k@test == "<=" && k@split == Inf) || (k@test == ">=" && k@split == -Inf)) {
      return(sprintf("%s IS NOT NULL", col))
    }
    op <- if (k@test == "==") "=" else k@test
    return(sprintf("%s %s %s", col, op, sqlNumber(k@split)))
  }
  labels <- if (k@kind == "ordered" && k@test != "==") {
    lv <- levels(k@proto)
    taken <- if (k@test == "<=") lv[seq_len(k@split)] else lv[k@split:length(lv)]
    taken[!is.na(taken)]  # the level NA is in no threshold's range
  } else {
    k@label
  }
  known <- labels[!is.na(labels)]
  values <- if (k@kind == "logical") {
    vapply(as.logical(known), quote$logical, "")
  } else {
    vapply(known, quote$string, "", USE.NAMES = FALSE)
  }
  test <- if (!length(values)) NULL else if (length(values) == 1L) {
    sprintf("%s = %s", col, values)
  } else {
    sprintf("%s IN (%s)", col, paste(values, collapse = ", "))
  }
  if (anyNA(labels)) {
    # the level NA is stored as NULL
    return(if (is.null(test)) sprintf("%s IS NULL", col) else sprintf("(%s IS NULL OR %s)", col, test))
  }
  test
}
