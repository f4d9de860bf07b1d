# A PostgreSQL server of the test run's own: started on first use on a free
# port of 127.0.0.1, with its data and Unix socket in a temporary folder
# owned by an unprivileged user, and stopped (the folder removed) when the
# test run ends. Where no server can be started the tests that need one say
# so: a failure in CI (CI set), a skip elsewhere.

# The folder of initdb and pg_ctl: on the path, else Debian's newest
# /usr/lib/postgresql/<version>/bin.
postgresBin <- function() {
  onPath <- Sys.which(c("initdb", "pg_ctl"))
  if (all(nzchar(onPath))) return(dirname(normalizePath(onPath[[1L]])))
  dirs <- Sys.glob("/usr/lib/postgresql/*/bin")
  dirs <- dirs[file.exists(file.path(dirs, "initdb")) & file.exists(file.path(dirs, "pg_ctl"))]
  if (!length(dirs)) return(NULL)
  versions <- suppressWarnings(as.numeric(basename(dirname(dirs))))
  dirs[order(versions, decreasing = TRUE)][1L]
}

isRoot <- function() identical(unname(Sys.info()[["effective_user"]]), "root")

# Debian's postgresql package, when we may install it.
installPostgres <- function() {
  if (!isRoot() || !nzchar(Sys.which("apt-get"))) return(FALSE)
  env <- c("DEBIAN_FRONTEND=noninteractive")
  log <- tempfile("apt-")
  ok <- system2("apt-get", "update", stdout = log, stderr = log, env = env) == 0 &&
    system2("apt-get", c("install", "-y", "--no-install-recommends", "postgresql"),
            stdout = log, stderr = log, env = env) == 0
  if (!ok) message("apt-get could not install postgresql:\n", paste(readLines(log), collapse = "\n"))
  ok
}

freePort <- function() {
  for (i in 1:50) {
    port <- sample(20000:60000, 1L)
    socket <- tryCatch(serverSocket(port), error = function(e) NULL)
    if (!is.null(socket)) {
      close(socket)
      return(port)
    }
  }
  stop("found no free local port", call. = FALSE)
}

# Runs a PostgreSQL program as `user` (root may not run the server),
# without the libraries preloaded into R (as the sanitizer run preloads
# them), which the server was not built with and hangs under.
runAs <- function(user, program, args, log) {
  command <- if (is.null(user)) c(program, args) else c("runuser", "-u", user, "--", program, args)
  system2("env", c("-u", "LD_PRELOAD", command), stdout = log, stderr = log)
}

# Sys.timezone() asks timedatectl first, which prints its complaints to the
# console where systemd does not run; with TZ set it asks nothing. The zone
# set is the one the system names, so no time reads differently.
knownTimeZone <- function() {
  if (nzchar(Sys.getenv("TZ"))) return(invisible())
  zone <- if (file.exists("/etc/timezone")) trimws(readLines("/etc/timezone", n = 1L, warn = FALSE))
  if (!length(zone) || !nzchar(zone)) {
    link <- Sys.readlink("/etc/localtime")
    zone <- if (nzchar(link)) sub("^.*zoneinfo/", "", link) else ""
  }
  if (nzchar(zone)) Sys.setenv(TZ = zone)
  invisible()
}

# Starts a server; list(con, port, dir, stop) or an error saying why not.
startPostgres <- function() {
  if (!requireNamespace("RPostgres", quietly = TRUE)) stop("the driver RPostgres is not installed")
  bin <- postgresBin()
  if (is.null(bin) && installPostgres()) bin <- postgresBin()
  if (is.null(bin)) stop("found no initdb/pg_ctl and could not install Debian's postgresql")
  user <- NULL
  if (isRoot()) {
    known <- function(u) system2("id", u, stdout = FALSE, stderr = FALSE) == 0
    user <- if (known("postgres")) "postgres" else if (known("nobody")) "nobody" else
      stop("found no unprivileged user to run the server as")
  }
  # not under R's own temporary folder, which only its owner may enter
  dir <- tempfile("zoroze-pg-", tmpdir = if (dir.exists("/tmp")) "/tmp" else tempdir())
  dir.create(dir, mode = "0700")
  if (!is.null(user)) system2("chown", c(user, shQuote(dir)))
  log <- file.path(dir, "server.log")
  data <- file.path(dir, "data")
  fail <- function(what) {
    text <- if (file.exists(log)) paste(readLines(log, warn = FALSE), collapse = "\n") else ""
    unlink(dir, recursive = TRUE)
    stop(sprintf("%s failed:\n%s", what, text), call. = FALSE)
  }
  initLog <- file.path(dir, "initdb.log")
  if (runAs(user, file.path(bin, "initdb"),
            c("-D", shQuote(data), "-U", "zoroze", "--auth=trust", "-E", "UTF8", "--locale=C"),
            initLog) != 0) {
    log <- initLog
    fail("initdb")
  }
  port <- freePort()
  options <- sprintf("-p %d -k %s -c listen_addresses=127.0.0.1 -c fsync=off", port, dir)
  if (runAs(user, file.path(bin, "pg_ctl"),
            c("-D", shQuote(data), "-l", shQuote(log), "-o", shQuote(options), "-w", "-t", "60",
              "start"), file.path(dir, "pg_ctl.log")) != 0) {
    fail("pg_ctl start")
  }
  stopServer <- function() {
    runAs(user, file.path(bin, "pg_ctl"), c("-D", shQuote(data), "-m", "fast", "-w", "stop"),
          FALSE)
    unlink(dir, recursive = TRUE)
    invisible(NULL)
  }
  # the first connection loads packages that ask for the time zone, which
  # warns (and has timedatectl print to the console) on machines without
  # systemd
  knownTimeZone()
  con <- tryCatch(
    suppressWarnings(DBI::dbConnect(RPostgres::Postgres(), host = "127.0.0.1", port = port, user = "zoroze",
                   dbname = "postgres", timezone = "UTC", timezone_out = "UTC")),
    error = function(e) {
      stopServer()
      stop("could not connect to the server: ", conditionMessage(e), call. = FALSE)
    })
  list(con = con, port = port, dir = dir, stop = function() {
    try(DBI::dbDisconnect(con), silent = TRUE)
    stopServer()
  })
}

# The test run's server, started once; every test that needs it calls this.
postgresState <- new.env()

postgresConnection <- function() {
  if (is.null(postgresState$server) && is.null(postgresState$error)) {
    server <- tryCatch(startPostgres(), error = function(e) conditionMessage(e))
    if (is.character(server)) {
      postgresState$error <- server
    } else {
      postgresState$server <- server
      withr::defer(server$stop(), envir = testthat::teardown_env())
    }
  }
  if (!is.null(postgresState$error)) {
    why <- paste("NO POSTGRESQL SERVER FOR THESE TESTS:", postgresState$error)
    if (nzchar(Sys.getenv("CI"))) stop(why, call. = FALSE) else testthat::skip(why)
  }
  postgresState$server$con
}

# The engines the tests run on: SQLite always, PostgreSQL from the test
# run's own server, DuckDB embedded (in CI always: a missing duckdb package
# fails there). The ClickHouse cluster is added for growing (growEngines()
# in helper-clickhouse.R), whose tables it writes in its own way.
tableEngines <- list(
  SQLite = function() {
    con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
    withr::defer(DBI::dbDisconnect(con), envir = parent.frame())
    con
  },
  PostgreSQL = function() postgresConnection()
)
# duckdb warns, once dbplyr and it are both loaded, that its own dbplyr
# translations want a newer dbplyr than Debian's; the tests use dbplyr's
# translations, not duckdb's, so both load here and the warning stays here,
# rather than in whichever test loads dbplyr first
hasDuckdb <- suppressWarnings({
  requireNamespace("dbplyr", quietly = TRUE)
  requireNamespace("duckdb", quietly = TRUE)
})
if (hasDuckdb) {
  tableEngines$DuckDB <- function() {
    con <- DBI::dbConnect(duckdb::duckdb())
    withr::defer(DBI::dbDisconnect(con, shutdown = TRUE), envir = parent.frame())
    con
  }
} else if (nzchar(Sys.getenv("CI"))) {
  tableEngines$DuckDB <- function() stop("NO DUCKDB FOR THESE TESTS: the package duckdb is not installed",
                                         call. = FALSE)
}
