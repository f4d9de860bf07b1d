#' @include sql.R db-dialect.R
NULL

# A lazy database table (dbplyr's tbl_sql) as the growing and scoring code
# reads it: its connection, the SQL that makes it, the R types of its
# columns, and queries that come back as counts. Every name and value in the
# SQL written here is quoted through the table's connection.

isTableData <- function(x) inherits(x, "tbl_sql")

checkTable <- function(tbl, name = "data") {
  if (!isTableData(tbl)) {
    stop(sprintf("'%s' must be a data frame or a lazy database table (dplyr::tbl())", name),
         call. = FALSE)
  }
  for (pkg in c("DBI", "dplyr", "dbplyr")) {
    if (!requireNamespace(pkg, quietly = TRUE)) {
      stop(sprintf("a database table needs the package %s", pkg), call. = FALSE)
    }
  }
}

# What the code below needs to know of a table, read once: the connection,
# its dialect, the query as a subquery, and a zero-row data frame with its
# columns' R types. The types are read from the first rows, not from an
# empty result, from which a driver may guess them (RSQLite types a computed
# column of no rows as logical); these few rows are the only ones ever
# brought into R.
tableSource <- function(tbl, typeRows = 100) {
  checkTable(tbl, "table")
  con <- dbplyr::remote_con(tbl)
  quote <- sqlQuoting(con)
  query <- as.character(dbplyr::sql_render(tbl, con = con))
  from <- sprintf("(%s) %s", query, quote$name("zoroze_cases"))
  engine <- engineName(con)
  dialect <- sqlDialect(engine)
  first <- tableQuery(list(con = con, engine = engine),
                      dialect$firstRows(sprintf("SELECT * FROM %s", from), typeRows),
                      "the table's columns", scans = 0)
  proto <- first[0L, , drop = FALSE]
  # a stored table (not a query of dbplyr's), which an engine may sample
  # (see sampledBuckets()): its name as dbplyr quoted it
  stored <- if (!is.null(dbplyr::remote_name(tbl))) {
    hit <- regmatches(query, regexec("^SELECT\\s+\\*\\s+FROM\\s+(\\S+)\\s*$", query))[[1L]]
    if (length(hit) == 2L) hit[2L]
  }
  if (engine == "ClickHouse" && any(startsWith(names(proto), "zoroze_"))) {
    # ClickHouse reads an alias of the query in place of a column of that name
    stop(sprintf(paste("on ClickHouse a table's columns must not be named as the values this",
                       "package computes (zoroze_...): rename %s"),
                 paste0("'", names(proto)[startsWith(names(proto), "zoroze_")], "'", collapse = ", ")),
         call. = FALSE)
  }
  list(con = con, quote = quote, from = from, proto = proto, engine = engine, dialect = dialect,
       stored = stored)
}

# The source restricted to the rows where `condition` (SQL) holds.
filteredSource <- function(src, condition) {
  src$from <- sprintf("(SELECT * FROM %s WHERE %s) %s", src$from, condition,
                      src$quote$name("zoroze_cases"))
  src
}

# The engine's name for messages: DBI's dbms.name where the driver gives one.
engineName <- function(con) {
  known <- c(SQLiteConnection = "SQLite", PqConnection = "PostgreSQL",
             PostgreSQLConnection = "PostgreSQL", duckdb_connection = "DuckDB",
             MariaDBConnection = "MariaDB", MySQLConnection = "MySQL",
             ClickhouseConnection = "ClickHouse")
  hit <- intersect(class(con), names(known))
  if (length(hit)) return(unname(known[hit[1L]]))
  name <- tryCatch(DBI::dbGetInfo(con)$dbms.name, error = function(e) NULL)
  if (is.character(name) && length(name) == 1L && nzchar(name)) name else class(con)[1L]
}

# The queries sent and the full reads of the table they asked for, over the
# session: for benchmarks, which report them.
queryLog <- new.env()
queryLog$queries <- 0
queryLog$scans <- 0
queryLog$times <- NULL

# Runs one query whose result is small (counts, a few values); an error of
# the engine is reported with the engine's name and what the query was for,
# such as a function the engine lacks. `scans`: the times the query reads
# the table.
tableQuery <- function(src, sql, what, scans = 1) {
  queryLog$queries <- queryLog$queries + 1
  queryLog$scans <- queryLog$scans + scans
  started <- proc.time()[["elapsed"]]
  on.exit(queryLog$times <- rbind(queryLog$times, data.frame(
    what = what, seconds = proc.time()[["elapsed"]] - started, scans = scans)))
  tryCatch(DBI::dbGetQuery(src$con, sql), error = function(e) {
    stop(sprintf("%s could not compute %s: %s%s", src$engine, what, conditionMessage(e),
                 dialectHint(src$engine)), call. = FALSE)
  })
}

# The SQL that reads a column as a cue on it compares it. A time column the
# engine holds as numbers (SQLite) is read as it is; one it holds as a date
# or timestamp becomes the number R stores for it (days, seconds since
# 1970-01-01 UTC).
columnReader <- function(src) {
  quote <- src$quote
  dialect <- src$dialect
  function(name) {
    col <- quote$name(name)
    x <- src$proto[[name]]
    if (inherits(x, "Date")) return(dialect$dateDays(col))
    if (inherits(x, "POSIXct")) return(dialect$epochSeconds(col))
    col
  }
}

# Refuses the cues of a tree whose columns the table lacks, with their names.
checkTableColumns <- function(names, src, what = "the table") {
  missing <- setdiff(unique(names), names(src$proto))
  if (length(missing)) {
    stop(sprintf("variable%s %s %s not in %s", if (length(missing) > 1L) "s" else "",
                 paste0("'", missing, "'", collapse = ", "),
                 if (length(missing) > 1L) "are" else "is", what), call. = FALSE)
  }
}

# The class of each row as SQL: 1 for the positive class, 0 for the
# negative, NULL when unknown, 2 for any other label (refused by callers).
responseSQL <- function(crit, src) {
  name <- crit@name
  checkTableColumns(name, src)
  quote <- src$quote
  col <- quote$name(name)
  x <- src$proto[[name]]
  labels <- c(crit@positive, crit@negative)
  values <- if (is.logical(x)) {
    vapply(labels, function(l) {
      v <- as.logical(if (l %in% c("0", "1")) as.integer(l) else l)
      if (is.na(v)) NA_character_ else quote$logical(v)
    }, "")
  } else if (is.numeric(x)) {
    vapply(labels, function(l) {
      if (l %in% c("TRUE", "1")) "1" else if (l %in% c("FALSE", "0")) "0" else {
        v <- suppressWarnings(as.numeric(l))
        if (is.na(v)) NA_character_ else sqlNumber(v)
      }
    }, "")
  } else {
    vapply(labels, quote$string, "")
  }
  if (anyNA(values)) {
    stop(sprintf("the response '%s' is %s in the table, but the tree's classes are %s", name,
                 describeType(x), paste(rev(labels), collapse = ", ")), call. = FALSE)
  }
  sprintf("CASE WHEN %s = %s THEN 1 WHEN %s = %s THEN 0 WHEN %s IS NOT NULL THEN 2 END",
          col, values[[1L]], col, values[[2L]], col)
}
