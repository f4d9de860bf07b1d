# A ClickHouse cluster of the test run's own: two server processes on free
# ports of 127.0.0.1, each a shard, run as an unprivileged user with their
# data, logs and configuration in a temporary folder, and stopped (the
# folder removed) when the test run ends. A table written with
# clickhouseTable() lives as a local table on each shard, its rows split
# between them, and is read through a Distributed table over both. Where no
# cluster can be started the tests that need one say so: a failure in CI
# (CI set), a skip elsewhere. Uses freePort(), isRoot() and runAs() of
# helper-postgres.R.

clickhouseServer <- function() {
  path <- Sys.which("clickhouse-server")
  if (nzchar(path)) return(unname(path))
  if (file.exists("/usr/sbin/clickhouse-server")) "/usr/sbin/clickhouse-server" else NULL
}

# Debian's clickhouse-server, when we may install it.
installClickhouse <- function() {
  if (!isRoot() || !nzchar(Sys.which("apt-get"))) return(FALSE)
  env <- c("DEBIAN_FRONTEND=noninteractive")
  log <- tempfile("apt-")
  ok <- system2("apt-get", "update", stdout = log, stderr = log, env = env) == 0 &&
    system2("apt-get", c("install", "-y", "--no-install-recommends", "clickhouse-server"),
            stdout = log, stderr = log, env = env) == 0
  if (!ok) message("apt-get could not install clickhouse-server:\n", paste(readLines(log), collapse = "\n"))
  ok
}

# The configuration of one shard: its ports, folders and the cluster of both.
clickhouseConfig <- function(dir, ports, shard) {
  own <- ports[[shard]]
  replicas <- vapply(ports, function(p) {
    sprintf("<shard><replica><host>127.0.0.1</host><port>%d</port></replica></shard>", p$tcp)
  }, "")
  c("<?xml version=\"1.0\"?>", "<yandex>",
    "<logger><level>warning</level>",
    sprintf("<log>%s/shard%d.log</log><errorlog>%s/shard%d.err.log</errorlog>", dir, shard, dir, shard),
    "<console>0</console></logger>",
    sprintf("<tcp_port>%d</tcp_port><http_port>%d</http_port>", own$tcp, own$http),
    sprintf("<interserver_http_port>%d</interserver_http_port>", own$inter),
    "<listen_host>127.0.0.1</listen_host><interserver_http_host>127.0.0.1</interserver_http_host>",
    "<max_connections>64</max_connections><keep_alive_timeout>3</keep_alive_timeout>",
    "<mark_cache_size>268435456</mark_cache_size><uncompressed_cache_size>0</uncompressed_cache_size>",
    sprintf("<path>%s/data%d/</path><tmp_path>%s/tmp%d/</tmp_path>", dir, shard, dir, shard),
    sprintf("<user_files_path>%s/files%d/</user_files_path>", dir, shard),
    sprintf("<format_schema_path>%s/schemas%d/</format_schema_path>", dir, shard),
    "<users_config>users.xml</users_config><default_profile>default</default_profile>",
    "<default_database>default</default_database>",
    sprintf("<remote_servers><zoroze>%s</zoroze></remote_servers>", paste(replicas, collapse = "")),
    "</yandex>")
}

clickhouseUsers <- c(
  "<?xml version=\"1.0\"?>", "<yandex>",
  "<profiles><default><max_memory_usage>4000000000</max_memory_usage><max_threads>2</max_threads></default></profiles>",
  "<users><default><password></password><networks><ip>127.0.0.1</ip><ip>::1</ip></networks>",
  "<profile>default</profile><quota>default</quota></default></users>",
  "<quotas><default></default></quotas>", "</yandex>")

# Waits until a shard answers on its HTTP port (at most `seconds`).
clickhouseReady <- function(port, seconds = 60) {
  end <- Sys.time() + seconds
  while (Sys.time() < end) {
    ok <- tryCatch({
      socket <- socketConnection("127.0.0.1", port, open = "r+b", blocking = TRUE, timeout = 2)
      writeLines("GET /ping HTTP/1.0\r\n\r", socket)
      answer <- readLines(socket, warn = FALSE)
      close(socket)
      any(grepl("^Ok", answer))
    }, error = function(e) FALSE, warning = function(w) FALSE)
    if (ok) return(TRUE)
    Sys.sleep(0.25)
  }
  FALSE
}

# Starts both shards; list(con, cons, ports, dir, write, stop) or an error
# saying why not.
startClickhouse <- function() {
  if (!requireNamespace("RClickhouse", quietly = TRUE)) stop("the driver RClickhouse is not installed")
  server <- clickhouseServer()
  if (is.null(server) && installClickhouse()) server <- clickhouseServer()
  if (is.null(server)) stop("found no clickhouse-server and could not install Debian's")
  user <- NULL
  if (isRoot()) {
    known <- function(u) system2("id", u, stdout = FALSE, stderr = FALSE) == 0
    user <- if (known("clickhouse")) "clickhouse" else if (known("nobody")) "nobody" else
      stop("found no unprivileged user to run the servers as")
  }
  dir <- tempfile("zoroze-ch-", tmpdir = if (dir.exists("/tmp")) "/tmp" else tempdir())
  dir.create(dir, mode = "0700")
  ports <- lapply(1:2, function(i) list(tcp = freePort(), http = freePort(), inter = freePort()))
  pids <- character()
  for (shard in 1:2) {
    config <- file.path(dir, sprintf("shard%d", shard))
    dir.create(config)
    writeLines(clickhouseConfig(dir, ports, shard), file.path(config, "config.xml"))
    writeLines(clickhouseUsers, file.path(config, "users.xml"))
  }
  if (!is.null(user)) system2("chown", c("-R", user, shQuote(dir)))
  stopServers <- function() {
    for (pid in pids) tools::pskill(as.integer(pid))
    for (pid in pids) {
      for (i in 1:40) {
        if (!isTRUE(tools::pskill(as.integer(pid), 0L))) break
        Sys.sleep(0.25)
      }
      tools::pskill(as.integer(pid), tools::SIGKILL)
    }
    unlink(dir, recursive = TRUE)
    invisible(NULL)
  }
  fail <- function(what) {
    logs <- Sys.glob(file.path(dir, "*.log"))
    text <- paste(unlist(lapply(logs, function(f) utils::tail(readLines(f, warn = FALSE), 20))),
                  collapse = "\n")
    stopServers()
    stop(sprintf("%s failed:\n%s", what, text), call. = FALSE)
  }
  for (shard in 1:2) {
    pidFile <- file.path(dir, sprintf("shard%d.pid", shard))
    out <- file.path(dir, sprintf("shard%d.out.log", shard))
    # started in the background by a shell that prints the server's process id
    cmd <- sprintf("cd %s && exec env -u LD_PRELOAD %s --config-file=%s </dev/null >%s 2>&1 & echo $! > %s",
                   shQuote(file.path(dir, sprintf("shard%d", shard))), shQuote(server),
                   shQuote(file.path(dir, sprintf("shard%d", shard), "config.xml")), shQuote(out),
                   shQuote(pidFile))
    # without the libraries the sanitizer run preloads into R: under runuser
    # they would read their options' files as a user who may not enter the
    # checkout's folder, and fail before the server starts
    starter <- if (is.null(user)) c("sh", "-c", shQuote(cmd)) else
      c("runuser", "-u", user, "--", "sh", "-c", shQuote(cmd))
    status <- system2("env", c("-u", "LD_PRELOAD", starter))
    if (status != 0 || !file.exists(pidFile)) fail(sprintf("starting shard %d", shard))
    pids <- c(pids, readLines(pidFile, warn = FALSE))
  }
  for (shard in 1:2) {
    if (!clickhouseReady(ports[[shard]]$http)) fail(sprintf("waiting for shard %d", shard))
  }
  cons <- tryCatch(lapply(1:2, function(shard) {
    DBI::dbConnect(RClickhouse::clickhouse(), host = "127.0.0.1", port = ports[[shard]]$tcp)
  }), error = function(e) fail(paste("connecting:", conditionMessage(e))))
  stopped <- FALSE
  list(con = cons[[1L]], cons = cons, ports = ports, dir = dir, pids = as.integer(pids),
       stop = function() {
         if (stopped) return(invisible(NULL))
         stopped <<- TRUE
         for (con in cons) try(DBI::dbDisconnect(con), silent = TRUE)
         stopServers()
       })
}

# Writes `d` as table `name` of the cluster: a local table `<name>_local` on
# each shard holding every other row, and the Distributed table `name` over
# both (on the first shard, which the tests query). Returns the lazy table.
clickhouseTable <- function(cluster, name, d, engine = "Log") {
  cons <- cluster$cons
  local <- paste0(name, "_local")
  half <- rep_len(1:2, nrow(d))
  for (shard in 1:2) {
    con <- cons[[shard]]
    DBI::dbExecute(con, sprintf("DROP TABLE IF EXISTS %s", DBI::dbQuoteIdentifier(con, local)))
    # every column may hold NULL, as in the other engines
    # (factors as text: an Enum cannot hold NULL)
    types <- vapply(d, function(x) {
      type <- if (is.factor(x)) "String" else DBI::dbDataType(con, x)
      if (grepl("^Nullable", type)) type else sprintf("Nullable(%s)", type)
    }, "")
    DBI::dbWriteTable(con, local, d[half == shard, , drop = FALSE], overwrite = TRUE,
                      field.types = types, engine = engine, row.names = FALSE)
  }
  con <- cons[[1L]]
  DBI::dbExecute(con, sprintf("DROP TABLE IF EXISTS %s", DBI::dbQuoteIdentifier(con, name)))
  DBI::dbExecute(con, sprintf("CREATE TABLE %s AS %s ENGINE = Distributed(zoroze, default, %s)",
                              DBI::dbQuoteIdentifier(con, name), DBI::dbQuoteIdentifier(con, local),
                              DBI::dbQuoteIdentifier(con, local)))
  dplyr::tbl(con, name)
}

# The test run's cluster, started once; every test that needs it calls this.
clickhouseState <- new.env()

clickhouseCluster <- function() {
  if (is.null(clickhouseState$cluster) && is.null(clickhouseState$error)) {
    cluster <- tryCatch(startClickhouse(), error = function(e) conditionMessage(e))
    if (is.character(cluster)) {
      clickhouseState$error <- cluster
    } else {
      clickhouseState$cluster <- cluster
      withr::defer(cluster$stop(), envir = testthat::teardown_env())
    }
  }
  if (!is.null(clickhouseState$error)) {
    why <- paste("NO CLICKHOUSE CLUSTER FOR THESE TESTS:", clickhouseState$error)
    if (nzchar(Sys.getenv("CI"))) stop(why, call. = FALSE) else testthat::skip(why)
  }
  clickhouseState$cluster
}

# The engines growing is tested on: tableEngines and the ClickHouse cluster
# (its connection to the first shard; writeTable() writes there through
# clickhouseTable()).
growEngines <- function() c(tableEngines, list(ClickHouse = function() clickhouseCluster()$con))

# A table of `d` on any engine of growEngines(): a temporary table, or a
# Distributed table on the cluster.
writeTable <- function(con, name, d) {
  if (inherits(con, "ClickhouseConnection")) return(clickhouseTable(clickhouseCluster(), name, d))
  DBI::dbWriteTable(con, name, d, overwrite = TRUE, temporary = TRUE)
  dplyr::tbl(con, name)
}
