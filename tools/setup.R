# Shared by the scripts in tools/: installs what is missing where R users
# keep packages (the user library, R_LIBS_USER, created when needed, so that
# every checkout on the machine reuses it) and this checkout of zoroze into a
# library of the checkout's own (.Rlib), then puts .Rlib first and the user
# library second on the search path.
#
# - declaredPackages(): the packages DESCRIPTION declares (Imports,
#   LinkingTo, Suggests): the one list of what the package, its tests, its
#   vignette and its check need.
# - ensurePackages(pkgs): installs those of pkgs that are missing or older
#   than DESCRIPTION asks; as root on Debian's R, from Debian's r-cran-*
#   packages where their versions do, and from the configured repository
#   otherwise.
# - ensureCheckTools(): pandoc and qpdf for R CMD build and check, from
#   Debian as root.
# - installZoroze(): installs this checkout into .Rlib unless the copy there
#   was built from the same sources (a hash of them is kept in the copy).
#
# Installs take a lock of their own in the library they write to
# (.setup-lock), so that two commands started at once, in one checkout or in
# two, wait for each other instead of failing on R's lock of the library.

local({
  root <- normalizePath(".")
  if (!file.exists(file.path(root, "DESCRIPTION"))) {
    stop("run this from the top folder of the zoroze checkout", call. = FALSE)
  }
  lib <- file.path(root, ".Rlib")
  dir.create(lib, showWarnings = FALSE)
  # the dependencies' library: the user library, or .Rlib where there is none
  userLib <- Sys.getenv("R_LIBS_USER")
  userLib <- if (nzchar(userLib)) path.expand(strsplit(userLib, .Platform$path.sep)[[1L]][1L]) else ""
  if (nzchar(userLib)) dir.create(userLib, recursive = TRUE, showWarnings = FALSE)
  depsLib <- if (nzchar(userLib) && file.access(userLib, 2L) == 0L) normalizePath(userLib) else lib
  .libPaths(unique(c(lib, depsLib, .libPaths())))
  # child R processes (tests, checks) see the same libraries
  Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  base <- rownames(utils::installed.packages(priority = "base"))

  # ---- requirements ---------------------------------------------------------

  # "a (>= 1.0), b" as a data frame of name, op and version (NA without one).
  parseNeeds <- function(text) {
    text <- paste(text[!is.na(text)], collapse = ",")
    parts <- trimws(strsplit(gsub("\\s+", " ", text), ",")[[1L]])
    parts <- parts[nzchar(parts)]
    m <- regmatches(parts, regexec("^([A-Za-z0-9.]+) ?(\\(([<>=]+) ?([^)]+)\\))?$", parts))
    ok <- lengths(m) > 0L
    data.frame(name = vapply(m[ok], `[`, "", 2L),
               op = vapply(m[ok], function(x) if (nzchar(x[4L])) x[4L] else NA_character_, ""),
               version = vapply(m[ok], function(x) if (nzchar(x[5L])) trimws(x[5L]) else NA_character_, ""),
               stringsAsFactors = FALSE)
  }
  fields <- c("Depends", "Imports", "LinkingTo")
  description <- read.dcf(file.path(root, "DESCRIPTION"))
  declared <- parseNeeds(description[, intersect(c(fields, "Suggests"), colnames(description))])
  declared <- declared[!declared$name %in% c("R", base), ]

  # whether a version (NA: not installed) meets "op wanted" (op NA: any)
  satisfies <- function(version, op, wanted) {
    if (is.na(version)) return(FALSE)
    if (is.na(op)) return(TRUE)
    cmp <- utils::compareVersion(as.character(version), wanted)
    switch(op, ">=" = cmp >= 0, ">" = cmp > 0, "==" = cmp == 0, "<=" = cmp <= 0, "<" = cmp < 0,
           TRUE)
  }
  installedVersion <- function(p) {
    dir <- system.file(package = p, lib.loc = .libPaths())
    if (!nzchar(dir)) return(NA_character_)
    read.dcf(file.path(dir, "DESCRIPTION"), "Version")[1L, 1L]
  }
  # the packages whose installed version fails any of needs (name, op, version)
  unmet <- function(needs) {
    bad <- vapply(seq_len(nrow(needs)), function(i) {
      !satisfies(installedVersion(needs$name[i]), needs$op[i], needs$version[i])
    }, logical(1))
    unique(needs$name[bad])
  }

  # ---- the lock -------------------------------------------------------------

  held <- character()
  alive <- function(pid) isTRUE(tools::pskill(pid, 0L))
  # runs expr holding the lock of library `where`
  withLock <- function(expr, where = lib) {
    lock <- file.path(where, ".setup-lock")
    if (where %in% held) return(expr)
    waited <- 0
    repeat {
      if (dir.create(lock, showWarnings = FALSE)) break
      owner <- suppressWarnings(as.integer(readLines(file.path(lock, "pid"), warn = FALSE)))
      age <- as.numeric(difftime(Sys.time(), file.mtime(lock), units = "secs"))
      stale <- if (length(owner) == 1L && !is.na(owner)) !alive(owner) else isTRUE(age > 60)
      if (stale) {
        unlink(lock, recursive = TRUE)
        next
      }
      if (waited == 0) message("waiting for another install into ", where, " to finish")
      if (waited > 3600) stop("gave up waiting for ", lock, " after an hour", call. = FALSE)
      Sys.sleep(0.5)
      waited <- waited + 0.5
    }
    held <<- c(held, where)
    on.exit({
      held <<- setdiff(held, where)
      unlink(lock, recursive = TRUE)
    })
    writeLines(as.character(Sys.getpid()), file.path(lock, "pid"))
    expr
  }

  # ---- installing packages --------------------------------------------------

  # packages come from the repository R is configured with
  checkRepository <- function(missing) {
    repos <- getOption("repos")
    if (!length(repos) || all(is.na(repos) | repos %in% c("", "@CRAN@"))) {
      stop("cannot install ", paste(missing, collapse = ", "),
           ": no package repository is configured. Set one, e.g. ",
           "options(repos = c(CRAN = \"<address of a CRAN mirror>\")) in ~/.Rprofile, ",
           "and run this again", call. = FALSE)
    }
  }

  # Debian's binaries serve only Debian's own R, as root, and only when R
  # looks in the library they go to.
  debianUsable <- function() {
    !nzchar(Sys.getenv("ZOROZE_NO_APT")) && .Platform$OS.type == "unix" &&
      identical(unname(Sys.info()[["effective_user"]]), "root") &&
      nzchar(Sys.which("apt-get")) && nzchar(Sys.which("apt-cache")) &&
      normalizePath(R.home()) == "/usr/lib/R" && "/usr/lib/R/site-library" %in% .libPaths()
  }
  # The version Debian would install of r-cran-<name>, NA when none.
  debianVersion <- function(name) {
    out <- suppressWarnings(system2("apt-cache", c("policy", paste0("r-cran-", tolower(name))),
                                    stdout = TRUE, stderr = FALSE))
    line <- grep("^ *Candidate:", out, value = TRUE)
    if (!length(line)) return(NA_character_)
    v <- sub("^ *Candidate: *", "", line[1L])
    if (v == "(none)") return(NA_character_)
    # "1:1.42+dfsg-1" is upstream 1.42
    sub("[+~].*$", "", sub("-[^-]*$", "", sub("^[0-9]+:", "", v)))
  }
  aptLists <- function() length(list.files("/var/lib/apt/lists", pattern = "Packages"))

  # The packages to install and every version requirement met on the way,
  # from the repository's index and from what is installed.
  closure <- function(pkgs, db) {
    deps <- tools::package_dependencies(pkgs, db = db, which = fields, recursive = TRUE)
    all <- unique(c(pkgs, unlist(deps)))
    all <- setdiff(all, base)
    needs <- lapply(all, function(p) {
      onIndex <- if (p %in% rownames(db)) db[p, fields] else NA
      dir <- system.file(package = p, lib.loc = .libPaths())
      here <- if (nzchar(dir)) read.dcf(file.path(dir, "DESCRIPTION"), fields)
      parseNeeds(c(onIndex, here))
    })
    needs <- do.call(rbind, needs)
    needs <- needs[!needs$name %in% c("R", base), ]
    list(packages = all, needs = rbind(needs, declared))
  }

  runtime <- setdiff(parseNeeds(description[, intersect(fields, colnames(description))])$name,
                     c("R", base))
  assign("declaredPackages", function() unique(declared$name), envir = globalenv())

  assign("ensurePackages", function(pkgs = declaredPackages()) {
    pkgs <- setdiff(unique(pkgs), base)
    wanted <- declared[declared$name %in% pkgs, ]
    extra <- setdiff(pkgs, wanted$name)
    wanted <- rbind(wanted, data.frame(name = extra, op = rep(NA_character_, length(extra)),
                                       version = rep(NA_character_, length(extra))))
    if (!length(unmet(wanted))) return(invisible())
    withLock({
      missing <- unmet(wanted)
      if (length(missing)) {
        checkRepository(missing)
        db <- utils::available.packages()
        todo <- closure(missing, db)
        needed <- intersect(unmet(todo$needs), todo$packages)
        if (length(needed) && debianUsable()) {
          if (!aptLists()) system2("apt-get", c("update", "-qq"))
          fromDebian <- Filter(function(p) {
            v <- debianVersion(p)
            rules <- todo$needs[todo$needs$name == p, ]
            !is.na(v) && all(vapply(seq_len(nrow(rules)), function(i) {
              satisfies(v, rules$op[i], rules$version[i])
            }, logical(1)))
          }, needed)
          if (length(fromDebian)) {
            message("installing from Debian: ", paste(fromDebian, collapse = ", "))
            system2("apt-get", c("install", "-y", "-qq", "-o", "DPkg::Lock::Timeout=600",
                                 paste0("r-cran-", tolower(fromDebian))),
                    env = "DEBIAN_FRONTEND=noninteractive", stdout = FALSE)
            # what Debian brought in may be older than the rest asks
            todo <- closure(missing, db)
          }
          needed <- intersect(unmet(todo$needs), todo$packages)
        }
        if (length(needed)) {
          message("installing ", paste(needed, collapse = ", "))
          # fs builds the libuv it ships when the system has none
          if (!nzchar(Sys.getenv("USE_BUNDLED_LIBUV")) &&
              system2("pkg-config", c("--exists", "libuv"), stdout = FALSE, stderr = FALSE) != 0) {
            Sys.setenv(USE_BUNDLED_LIBUV = "1")
          }
          # a package of much C++ (duckdb: an hour on one core) compiles its
          # files on every processor
          if (!nzchar(Sys.getenv("MAKEFLAGS"))) {
            Sys.setenv(MAKEFLAGS = paste0("-j", max(2L, parallel::detectCores())))
          }
          utils::install.packages(needed, lib = depsLib, quiet = TRUE, dependencies = NA,
                                  Ncpus = max(1L, parallel::detectCores()))
        }
      }
      still <- unmet(wanted)
      if (length(still)) stop("could not install: ", paste(still, collapse = ", "), call. = FALSE)
    }, depsLib)
    invisible()
  }, envir = globalenv())

  # What R CMD build and check --as-cran call: pandoc (rmarkdown builds the
  # vignette with it) and qpdf (the check of PDF sizes). As root with apt,
  # Debian's packages of the same names are installed when they are missing.
  assign("ensureCheckTools", function(tools = c("pandoc", "qpdf")) {
    missing <- tools[!nzchar(Sys.which(tools))]
    if ("pandoc" %in% missing && nzchar(Sys.getenv("RSTUDIO_PANDOC"))) {
      missing <- setdiff(missing, "pandoc")
    }
    if (!length(missing)) return(invisible())
    if (identical(unname(Sys.info()[["effective_user"]]), "root") && nzchar(Sys.which("apt-get"))) {
      withLock({
        message("missing ", paste(missing, collapse = ", "), ": installing Debian's package",
                if (length(missing) > 1L) "s")
        if (!aptLists()) system2("apt-get", c("update", "-qq"))
        system2("apt-get", c("install", "-y", "-qq", "-o", "DPkg::Lock::Timeout=600", missing),
                env = "DEBIAN_FRONTEND=noninteractive", stdout = FALSE)
      })
    }
    still <- tools[!nzchar(Sys.which(tools))]
    if (length(still)) {
      stop("R CMD check needs ", paste(still, collapse = " and "), ": install ",
           if (length(still) > 1L) "them" else "it", " (on Debian: apt-get install ",
           paste(still, collapse = " "), ")", call. = FALSE)
    }
    invisible()
  }, envir = globalenv())

  # ---- installing zoroze ----------------------------------------------------

  # A hash of what an install is built from (R, Rcpp's headers and the
  # package's sources, without build products), stored in the installed copy.
  sourceHash <- function() {
    inside <- function(d) {
      found <- list.files(file.path(root, d), recursive = TRUE, all.files = TRUE)
      if (length(found)) file.path(d, found)
    }
    files <- c("DESCRIPTION", "NAMESPACE", unlist(lapply(c("R", "src", "man", "inst"), inside)))
    files <- sort(files[!grepl("\\.(o|so|dll|dylib)$", files)])
    lines <- c(R.version$version.string, paste("Rcpp", installedVersion("Rcpp")),
               paste(files, tools::md5sum(file.path(root, files))))
    stamp <- tempfile()
    on.exit(unlink(stamp))
    writeLines(lines, stamp)
    unname(tools::md5sum(stamp))
  }
  stampFile <- file.path(lib, "zoroze", "SOURCE-MD5")
  upToDate <- function(hash) {
    file.exists(stampFile) && identical(readLines(stampFile, warn = FALSE), hash)
  }

  assign("installZoroze", function() {
    ensurePackages(runtime)
    if (upToDate(sourceHash())) return(invisible(lib))
    withLock({
      hash <- sourceHash()
      if (!upToDate(hash)) {
        r <- file.path(R.home("bin"), "R")
        log <- tempfile("zoroze-install-", fileext = ".log")
        status <- system2(r, c("CMD", "INSTALL", "--no-multiarch", "--preclean", "--clean",
                               paste0("--library=", shQuote(lib)), shQuote(root)),
                          stdout = log, stderr = log)
        if (status != 0) {
          cat(readLines(log), sep = "\n")
          stop("installing zoroze failed", call. = FALSE)
        }
        writeLines(hash, stampFile)
      }
    })
    invisible(lib)
  }, envir = globalenv())
})
