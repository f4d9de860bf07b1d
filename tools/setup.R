# Shared by the scripts in tools/: installs what is missing and this checkout
# of zoroze into a library of the checkout's own (.Rlib), then puts that
# library first on the search path.

local({
  root <- normalizePath(".")
  if (!file.exists(file.path(root, "DESCRIPTION"))) {
    stop("run this from the top folder of the zoroze checkout", call. = FALSE)
  }
  lib <- file.path(root, ".Rlib")
  dir.create(lib, showWarnings = FALSE)
  .libPaths(c(lib, .libPaths()))
  # child R processes (tests, checks) see the same libraries
  Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))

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

  assign("ensurePackages", function(pkgs) {
    missing <- pkgs[!vapply(pkgs, requireNamespace, logical(1), quietly = TRUE)]
    if (length(missing)) {
      checkRepository(missing)
      message("installing ", paste(missing, collapse = ", "))
      utils::install.packages(missing, lib = lib, quiet = TRUE,
                              Ncpus = max(1L, parallel::detectCores() - 1L))
      still <- missing[!vapply(missing, requireNamespace, logical(1), quietly = TRUE)]
      if (length(still)) stop("could not install: ", paste(still, collapse = ", "), call. = FALSE)
    }
  }, envir = globalenv())

  assign("installZoroze", function() {
    ensurePackages("Rcpp")
    r <- file.path(R.home("bin"), "R")
    log <- tempfile("zoroze-install-", fileext = ".log")
    status <- system2(r, c("CMD", "INSTALL", "--no-multiarch", "--preclean", "--clean", paste0("--library=", shQuote(lib)),
                           shQuote(root)), stdout = log, stderr = log)
    if (status != 0) {
      cat(readLines(log), sep = "\n")
      stop("installing zoroze failed", call. = FALSE)
    }
    invisible(lib)
  }, envir = globalenv())
})
