#' @include words.R
NULL

#' A tree as an SQL expression
#'
#' An SQL `CASE WHEN ... END` expression that gives each row of a table the
#' class the tree predicts: `SELECT <expression> AS class FROM tab`. The cues
#' are the `WHEN` branches in exit order and the default class the `ELSE`.
#'
#' Names and labels are always quoted: through the connection's own rules
#' when `con` is given (DBI's `dbQuoteIdentifier()`, `dbQuoteString()` and
#' `dbQuoteLiteral()`, or dbplyr's escaping for the simulated connections of
#' `dbplyr::simulate_postgres()` and its kin), else through `DBI::ANSI()`:
#' identifiers in double quotes, strings in single quotes, embedded quotes
#' doubled.
#'
#' A column the table lacks (renamed, say) is an error where the engine
#' reports one. SQLite reads a double-quoted name it cannot find as a string,
#' so with standard quoting it would compare every row with that string and
#' give no error: give SQLite its connection (RSQLite quotes names in
#' backticks, which SQLite never reads as strings), or `table`, which
#' qualifies every column (`"cases"."x"`), a form every engine checks.
#'
#' A cue on an expression of the tree's formula (`log(x)`, `I(x > 3)`, an
#' interaction) is refused with an error naming it: SQL would read it as a
#' column the table does not have.
#'
#' Missing values behave as in [predict()][predict.fftree]: a `NULL` makes a
#' test unknown, so the row falls through to the next cue; only a cue that
#' takes missing values takes it (`("bmi" >= 33.25 OR "bmi" IS NULL)`), and
#' a cue that takes a factor's level `NA` (`x IS NULL OR x IN (...)`).
#'
#' The values are compared with what a table written by `DBI::dbWriteTable()`
#' to SQLite (RSQLite) holds:
#' * numbers with the digits that an engine reads back to the threshold
#'   itself, so that a row at the threshold goes where [predict()][predict.fftree]
#'   sends it: the short form (`123.5`) where reading it is exact for any
#'   reader (at most 15 significant digits, a power of ten up to 1e22), else
#'   17 significant digits (`0.37249999999999999`). SQLite (3.40) reads some
#'   numbers below about 1e-290 a step off in any form. An infinite
#'   threshold is written as the connection's engine reads infinity:
#'   `CAST('Infinity' AS DOUBLE PRECISION)` on PostgreSQL,
#'   `CAST('Infinity' AS DOUBLE)` on DuckDB, `CAST('inf' AS Float64)` on
#'   ClickHouse, and `9e999` (a number too large for a double, which SQLite
#'   reads as infinity) on SQLite and in standard SQL (`x <= Inf` and
#'   `x >= -Inf` become `x IS NOT NULL`);
#' * a `Date` column as its number of days since 1970-01-01, a `POSIXct`
#'   column as its seconds since 1970-01-01 00:00 UTC, a `difftime` column
#'   as a number in its units: the threshold is written as that number (not
#'   as text), so the column must hold the numbers, as RSQLite stores them.
#'   Given the connection of an engine that holds dates as dates
#'   (PostgreSQL, DuckDB, ClickHouse), a `Date` cue is written as a
#'   comparison with a date literal (`"day" >= DATE '2020-06-02'`, the first
#'   whole day the threshold takes) and a `POSIXct` cue compares the
#'   column's seconds since 1970-01-01 UTC, as the engine reads them;
#' * factor, ordered and character columns as text (an ordered cue
#'   `<=`/`>=` becomes the list of the levels it takes);
#' * logical columns through the connection's literal for `TRUE` and
#'   `FALSE` (`1` and `0` in standard SQL and SQLite).
#'
#' A tree without a real cue is just the literal of its class.
#'
#' @param tree An `fftree`.
#' @param con A DBI connection whose quoting rules to use (or another object
#'   DBI quotes for, such as a pool of connections, or a simulated
#'   connection of dbplyr), or `NULL` for standard SQL.
#' @param table `NULL`, or the name of the table the expression reads: every
#'   column is then qualified by it.
#' @return A `DBI::SQL` string.
#' @examples
#' tree <- growTree(type ~ ., MASS::Pima.tr)
#' cat(treeSQL(tree))
#' treeSQL(tree, dbplyr::simulate_postgres())
#' @export
treeSQL <- function(tree, con = NULL, table = NULL) {
  if (!is(tree, "fftree")) stop("'tree' must be an fftree", call. = FALSE)
  if (!is.null(table) && (!is.character(table) || length(table) != 1L || is.na(table))) {
    stop("'table' must be NULL or the name of a table", call. = FALSE)
  }
  checkColumnCues(tree)
  quote <- sqlQuoting(con)
  column <- if (is.null(table)) quote$name else {
    qualifier <- quote$name(table)
    function(x) paste0(qualifier, ".", quote$name(x))
  }
  dialect <- connectionDialect(con)
  DBI::SQL(treeCaseSQL(tree, quote, column, function(pred) {
    quote$string(className(tree@criterion, pred))
  }, dialect = dialect))
}

# Refuses a tree whose cues test an expression of its formula (log(x),
# I(x > 3), an interaction) rather than a column: SQL would read it as the
# name of a column the table does not have, or as another one.
checkColumnCues <- function(tree) {
  if (is.null(tree@terms)) return(invisible())
  for (k in realCues(tree@vostcues)) {
    v <- cueVariable(tree, k@name)
    if (!is.name(v)) {
      stop(sprintf(paste("treeSQL() cannot write the cue on '%s': it tests an expression of",
                         "the formula, not a column; grow the tree on a column that holds",
                         "its values to run it in SQL"), k@name), call. = FALSE)
    }
  }
  invisible()
}

# The CASE expression of a tree: `value(pred)` for each exit, `value` of the
# default class in the ELSE; `column(name)` reads a cue's column.
# `dialect`: NULL, or an engine's (sqlDialect()) whose dates cueSQL() writes.
treeCaseSQL <- function(tree, quote, column = quote$name, value, exitValue = NULL, dialect = NULL) {
  cues <- tree@vostcues
  if (is.null(exitValue)) exitValue <- function(i) value(cues[[i]]@pred)
  if (isConstantTree(cues)) {
    return(if (length(cues)) exitValue(1L) else value(1))
  }
  whens <- vapply(seq_along(cues), function(i) {
    sprintf("WHEN %s THEN %s", cueSQL(cues[[i]], quote, column, dialect), exitValue(i))
  }, "")
  paste0("CASE ", paste(whens, collapse = " "), " ELSE ", value(defaultPred(cues)), " END")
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

# A simulated connection of dbplyr (simulate_postgres() and its kin): an S3
# object DBI has no methods for, quoted by dbplyr's own escaping.
isSimulatedConnection <- function(con) inherits(con, "TestConnection")

# How names, strings, logical values and numbers are written for `con`:
# standard SQL for NULL; an infinite number in the form of the connection's
# engine (sqlDialect()).
sqlQuoting <- function(con) {
  number <- connectionDialect(con)$number
  if (is.null(number)) number <- sqlNumber
  if (is.null(con)) con <- DBI::ANSI()
  if (isSimulatedConnection(con)) {
    if (!requireNamespace("dbplyr", quietly = TRUE)) {
      stop("quoting for a simulated connection needs the package dbplyr", call. = FALSE)
    }
    escape <- function(x) as.character(dbplyr::escape(x, con = con))
    return(list(
      name = function(x) escape(dbplyr::ident(x)),
      string = function(x) escape(as.character(x)),
      logical = function(x) escape(as.logical(x)),
      number = number
    ))
  }
  if (!dbiQuotes(con)) {
    stop(sprintf("'con' must be NULL or a DBI connection, not an object of class %s",
                 class(con)[1L]), call. = FALSE)
  }
  list(
    name = function(x) as.character(DBI::dbQuoteIdentifier(con, x)),
    string = function(x) as.character(DBI::dbQuoteString(con, x)),
    logical = function(x) as.character(DBI::dbQuoteLiteral(con, x)),
    number = number
  )
}

# A number as an SQL literal that reads back to the same double. A short
# form is kept only where reading it is one exact operation: at most 15
# significant digits, an integer below 2^53, times or over a power of ten
# up to 1e22, both exact doubles, whose correctly rounded result every
# reader gets. Any other number is written with 17 significant digits,
# which name one double. A shortest round-trip form of 16 digits, or one
# far from 1, is read one step off by SQLite (3.40: 4.399999999999998e-297,
# -4.960915e+81), whose reader scales in long double (bench/sql-numbers.R
# counts them). An infinity is written by `infinity(negative)`, an engine's
# own form (see sqlDialect()); by default 9e999, a number too large for a
# double, which SQLite and DuckDB read as infinity. One literal per element
# of x.
sqlNumber <- function(x, infinity = overflowInfinity) {
  if (length(x) != 1L) {
    return(vapply(as.numeric(x), sqlNumber, "", infinity = infinity, USE.NAMES = FALSE))
  }
  if (is.infinite(x)) return(infinity(x < 0))
  if (x == 0) return("0")
  for (d in 1:15) {
    s <- sprintf("%.*e", d - 1L, x)
    if (as.numeric(s) != x) next
    # the power of ten of the d-digit integer
    power <- as.integer(sub("^.*e", "", s)) - (d - 1L)
    if (abs(power) <= 22L) return(sprintf("%.*g", d, x))
    break
  }
  sprintf("%.17g", x)
}

# An infinity as a number too large for a double: what SQLite and DuckDB
# read as infinity, and standard SQL's best guess.
overflowInfinity <- function(negative) if (negative) "-9e999" else "9e999"

# One cue's test; a NULL value leaves it unknown, so the row is not taken,
# unless the cue takes missing values: `(<test> OR "x" IS NULL)`.
# `column(name)` writes the column a cue reads; with an engine's `dialect`
# whose dates are dates, a time cue reads the column as the engine holds it.
cueSQL <- function(k, quote, column = quote$name, dialect = NULL) {
  if (k@kind == "constant") return("1 = 1")
  test <- rangeSQL(k, quote, column, dialect)
  if (cueTakesMissing(k)) sprintf("(%s OR %s IS NULL)", test, column(k@name)) else test
}

# A cue's test on its range or levels.
rangeSQL <- function(k, quote, column, dialect = NULL) {
  col <- column(k@name)
  if (k@kind %in% thresholdKinds) {
    if ((k@test == "<=" && k@split == Inf) || (k@test == ">=" && k@split == -Inf)) {
      return(sprintf("%s IS NOT NULL", col))
    }
    op <- if (k@test == "==") "=" else k@test
    if (!is.null(dialect) && dialect$nativeTimes && k@kind == "time") {
      if (inherits(k@proto, "Date")) return(dateCueSQL(col, k@test, k@split, dialect))
      if (inherits(k@proto, "POSIXct")) col <- dialect$epochSeconds(col)
    }
    return(sprintf("%s %s %s", col, op, quote$number(k@split)))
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
  # a cue on no level takes no row
  if (is.null(test)) "1 = 0" else test
}

# A cue on a Date column that the engine holds as dates: compared with the
# whole day at or past the threshold (days since 1970-01-01, maybe between
# two days).
dateCueSQL <- function(col, test, split, dialect) {
  if (!is.finite(split)) return(if ((test == "<=") == (split > 0)) sprintf("%s IS NOT NULL", col) else "1 = 0")
  day <- function(d) dialect$dateLiteral(as.Date(d, origin = "1970-01-01"))
  switch(test,
    "<=" = sprintf("%s <= %s", col, day(floor(split))),
    ">=" = sprintf("%s >= %s", col, day(ceiling(split))),
    if (split == round(split)) sprintf("%s = %s", col, day(split)) else "1 = 0")
}
