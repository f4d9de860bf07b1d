#' @include sql.R
NULL

# What differs between the engines in the SQL that growing, scoring and
# treeSQL() write: casts to a double and to text of any length, a set of
# small integers to stack the columns on, a column of dates or times read as
# the number R keeps for it, date literals, and infinite numbers. SQLite, PostgreSQL, DuckDB
# and ClickHouse are known; any other engine gets standard SQL, and a query
# of it that fails names the feature it needed (see tableQuery()).
# Numbers are written by the dialect's number() (sqlNumber() with the
# engine's infinity), names and strings by the connection's quoting
# (sqlQuoting()).

knownEngines <- c("SQLite", "PostgreSQL", "DuckDB", "ClickHouse")

# The forms several engines share: a row limit by LIMIT, and the rows of a
# small table by a VALUES list.
limitRows <- function(sql, n) sprintf("%s LIMIT %d", sql, as.integer(n))
valuesRows <- function(ids) {
  sprintf("(VALUES %s) zoroze_k(zoroze_zj)", paste(sprintf("(%d)", ids), collapse = ", "))
}

# Each engine's infinite double (`negative`: minus infinity). PostgreSQL
# rejects 9e999 as out of range, and ClickHouse cannot parse it.
postgresInfinity <- function(negative) {
  sprintf("CAST('%sInfinity' AS DOUBLE PRECISION)", if (negative) "-" else "")
}
duckdbInfinity <- function(negative) sprintf("CAST('%sInfinity' AS DOUBLE)", if (negative) "-" else "")
clickhouseInfinity <- function(negative) sprintf("CAST('%sinf' AS Float64)", if (negative) "-" else "")

sqlDialect <- function(engine) {
  standard <- list(
    engine = engine,
    # an infinite double: a number too large for one, which SQLite and
    # DuckDB read as infinity (standard SQL has no literal of it)
    infinity = overflowInfinity,
    # the standard casts; dbplyr writes the same for the engines it knows
    double = function(x) sprintf("CAST(%s AS DOUBLE PRECISION)", x),
    text = function(x) sprintf("CAST(%s AS VARCHAR)", x),
    nullDouble = "CAST(NULL AS DOUBLE PRECISION)",
    nullText = "CAST(NULL AS VARCHAR)",
    # a whole number from a non-negative one, rounded down (a cast to an
    # integer type rounds to the nearest in PostgreSQL and DuckDB)
    integer = function(x) sprintf("FLOOR(%s)", x),
    # the rows `ids` (small integers) of one column zoroze_zj, as table zoroze_k
    indexRows = function(ids) {
      sprintf("(SELECT %s) zoroze_k", paste(sprintf("%d AS zoroze_zj", ids), collapse = " UNION ALL SELECT "))
    },
    # a DATE column as days since 1970-01-01, a TIMESTAMP as seconds since
    # 1970-01-01 00:00 UTC
    dateDays = function(col) sprintf("(%s - DATE '1970-01-01')", col),
    epochSeconds = function(col) sprintf("EXTRACT(EPOCH FROM %s)", col),
    dateLiteral = function(day) sprintf("DATE '%s'", format(day, "%Y-%m-%d")),
    # whether a Date or POSIXct column is held as a date or time (rather
    # than as the numbers R keeps, as RSQLite writes them)
    nativeTimes = TRUE,
    firstRows = function(sql, n) sprintf("%s FETCH FIRST %d ROWS ONLY", sql, as.integer(n)),
    # the bin of a value among sorted upper bounds (a value at a bound is in
    # the bin below it), NULL for NULL: a search tree of CASE expressions
    # (`dialect`, this engine's, is made below: the call finds it there)
    bins = function(value, cuts) {
      sprintf("CASE WHEN %s IS NOT NULL THEN %s END", value, binSQL(value, cuts, dialect$number))
    }
  )
  dialect <- switch(engine,
    SQLite = utils::modifyList(standard, list(
      double = function(x) sprintf("CAST(%s AS REAL)", x),
      text = function(x) sprintf("CAST(%s AS TEXT)", x),
      nullDouble = "CAST(NULL AS REAL)",
      nullText = "CAST(NULL AS TEXT)",
      # (truncated: FLOOR() is missing where SQLite was built without its math functions)
      integer = function(x) sprintf("CAST(%s AS INTEGER)", x),
      # RSQLite writes dates and times as the numbers R keeps
      dateDays = function(col) col,
      epochSeconds = function(col) col,
      dateLiteral = function(day) as.character(as.numeric(day)),
      nativeTimes = FALSE,
      firstRows = limitRows
    )),
    PostgreSQL = utils::modifyList(standard, list(
      infinity = postgresInfinity,
      text = function(x) sprintf("CAST(%s AS TEXT)", x),
      nullText = "CAST(NULL AS TEXT)",
      indexRows = valuesRows,
      firstRows = limitRows,
      # each row's numbers for codedCounts(): an array, unnested in step
      codedCounts = TRUE,
      unnest = function(x, type) sprintf("unnest(ARRAY[%s]::%s[])", paste(x, collapse = ", "), type),
      # the numbers `yes` where `condition` holds, else `no`, unnested
      unnestEither = function(condition, yes, no, type) {
        sprintf("unnest(CASE WHEN %s THEN ARRAY[%s]::%s[] ELSE ARRAY[%s]::%s[] END)", condition,
                paste(yes, collapse = ", "), type, paste(no, collapse = ", "), type)
      },
      # the position of a value among sorted distinct values (it is one of them)
      position = function(value, values) {
        sprintf("width_bucket(%s, ARRAY[%s]::DOUBLE PRECISION[])", value,
                paste(sqlNumber(values, postgresInfinity), collapse = ", "))
      },
      levelPosition = function(value, levels) {
        sprintf("array_position(ARRAY[%s]::TEXT[], CAST(%s AS TEXT))", paste(levels, collapse = ", "), value)
      },
      # the rows of a stored table that a sample of about `percent` of its
      # pages holds, the same pages each time for the same table
      sampleRows = function(table, percent) {
        sprintf("(SELECT * FROM %s TABLESAMPLE SYSTEM (%s) REPEATABLE (0))", table, sqlNumber(percent))
      },
      # the rows of a stored table (named by a string of its quoted name) by
      # the statistics of its last ANALYZE (-1 or 0 where it had none)
      estimatedRows = function(name) sprintf("SELECT reltuples FROM pg_class WHERE oid = to_regclass(%s)", name),
      # width_bucket() searches the bounds in C, several times faster than
      # CASE; it puts a value at a bound above it, so it counts the negated
      # bounds at or above the negated value
      bins = function(value, cuts) {
        sprintf("(%d - width_bucket(-(%s), ARRAY[%s]::DOUBLE PRECISION[]))", length(cuts) + 1L, value,
                paste(sqlNumber(rev(-cuts), postgresInfinity), collapse = ", "))
      }
    )),
    DuckDB = utils::modifyList(standard, list(
      infinity = duckdbInfinity,
      double = function(x) sprintf("CAST(%s AS DOUBLE)", x),
      nullDouble = "CAST(NULL AS DOUBLE)",
      indexRows = valuesRows,
      dateDays = function(col) sprintf("CAST(date_diff('day', DATE '1970-01-01', %s) AS DOUBLE)", col),
      epochSeconds = function(col) sprintf("(CAST(epoch_ms(%s) AS DOUBLE) / 1000)", col),
      firstRows = limitRows
    )),
    ClickHouse = utils::modifyList(standard, list(
      double = function(x) sprintf("CAST(%s AS Nullable(Float64))", x),
      text = function(x) sprintf("CAST(%s AS Nullable(String))", x),
      nullDouble = "CAST(NULL AS Nullable(Float64))",
      nullText = "CAST(NULL AS Nullable(String))",
      integer = function(x) sprintf("CAST(%s AS Nullable(Int64))", x),
      dateDays = function(col) sprintf("toInt32(%s)", col),
      epochSeconds = function(col) sprintf("toInt64(%s)", col),
      dateLiteral = function(day) sprintf("toDate('%s')", format(day, "%Y-%m-%d")),
      firstRows = limitRows,
      infinity = clickhouseInfinity
    )),
    standard)
  infinity <- dialect$infinity
  # a number as an SQL literal that reads back to the same double
  dialect$number <- function(x) sqlNumber(x, infinity)
  dialect
}

# The dialect of a connection (NULL: standard SQL, as treeSQL() writes for
# no connection; a simulated connection of dbplyr: the engine it imitates).
connectionDialect <- function(con) {
  if (is.null(con)) return(NULL)
  simulated <- c(PqConnection = "PostgreSQL", PostgreSQL = "PostgreSQL",
                 SQLiteConnection = "SQLite", SQLite = "SQLite")
  if (isSimulatedConnection(con)) {
    hit <- intersect(class(con), names(simulated))
    return(if (length(hit)) sqlDialect(unname(simulated[hit[1L]])) else NULL)
  }
  if (!methods::is(con, "DBIConnection")) return(NULL)
  engine <- engineName(con)
  if (engine %in% knownEngines) sqlDialect(engine) else NULL
}

# The feature a failed query of an engine this package does not know may
# have needed, for the message that reports it.
dialectHint <- function(engine) {
  if (engine %in% knownEngines) return("")
  paste0(" (", engine, " is not one of the engines whose SQL this package knows (",
         paste(knownEngines, collapse = ", "), "): it was sent standard SQL, with ",
         "CAST(... AS DOUBLE PRECISION), CAST(... AS VARCHAR), DATE '...' literals, ",
         "EXTRACT(EPOCH FROM ...), FETCH FIRST ... ROWS ONLY, SELECT without FROM and 9e999 for ",
         "an infinite number)")
}
