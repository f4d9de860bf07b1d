# Checks where tools/setup.R installs what a checkout is missing: into the
# user library (R_LIBS_USER), which a second checkout then reuses without
# installing again, and never into the checkout's own .Rlib, which holds
# only the checkout's build. Runs offline: the package installed is a tiny
# one built here, served from a repository in a temporary folder.
#
#   Rscript tools/test-setup.R
root <- normalizePath(".")
if (!file.exists(file.path(root, "tools", "setup.R"))) {
  stop("run this from the top folder of the zoroze checkout", call. = FALSE)
}
work <- tempfile("zoroze-setup-")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

# a package to install, in a repository of its own
pkg <- file.path(work, "src", "zorozeSetupProbe")
dir.create(file.path(pkg, "R"), recursive = TRUE)
writeLines(c("Package: zorozeSetupProbe", "Version: 0.0.1", "Title: Probe", "Description: Probe.",
             "License: MIT", "Author: zoroze developers",
             "Maintainer: zoroze developers <dev@zoroze.invalid>"),
           file.path(pkg, "DESCRIPTION"))
writeLines("probe <- function() 1", file.path(pkg, "R", "probe.R"))
writeLines("export(probe)", file.path(pkg, "NAMESPACE"))
repo <- file.path(work, "repo")
contrib <- file.path(repo, "src", "contrib")
dir.create(contrib, recursive = TRUE)
built <- local({
  old <- setwd(contrib)
  on.exit(setwd(old))
  suppressWarnings(system2(file.path(R.home("bin"), "R"), c("CMD", "build", "--no-manual", shQuote(pkg)),
                           stdout = TRUE, stderr = TRUE))
})
if (!length(list.files(contrib, "^zorozeSetupProbe_.*\\.tar\\.gz$"))) {
  stop("could not build the probe package:\n", paste(built, collapse = "\n"))
}
tools::write_PACKAGES(contrib, type = "source")

# two checkouts that declare it
checkout <- function(name) {
  dir <- file.path(work, name)
  dir.create(file.path(dir, "tools"), recursive = TRUE)
  file.copy(file.path(root, "tools", "setup.R"), file.path(dir, "tools"))
  writeLines(c("Package: zoroze", "Version: 0.0.0", "Suggests: zorozeSetupProbe"),
             file.path(dir, "DESCRIPTION"))
  dir
}
userLib <- file.path(work, "user-library")
run <- function(dir) {
  script <- file.path(work, "run.R")
  writeLines(c(
    sprintf("options(repos = c(LOCAL = %s))", deparse(paste0("file://", repo))),
    "source('tools/setup.R')",
    "ensurePackages('zorozeSetupProbe')",
    "cat('found in', dirname(system.file(package = 'zorozeSetupProbe')), '\\n')"
  ), script)
  env <- c(paste0("R_LIBS_USER=", userLib), "R_LIBS=", "ZOROZE_NO_APT=1")
  old <- setwd(dir)
  on.exit(setwd(old))
  system2(file.path(R.home("bin"), "Rscript"), shQuote(script), stdout = TRUE, stderr = TRUE,
          env = env)
}

failures <- character()
check <- function(ok, what) {
  cat(if (ok) "ok  " else "FAIL", what, "\n")
  if (!ok) failures <<- c(failures, what)
}

first <- checkout("first")
out1 <- run(first)
check(dir.exists(file.path(userLib, "zorozeSetupProbe")), "the first checkout installs into R_LIBS_USER")
check(!dir.exists(file.path(first, ".Rlib", "zorozeSetupProbe")), "and not into its own .Rlib")
check(any(grepl("^installing", out1)), "the first checkout reports the install")

second <- checkout("second")
out2 <- run(second)
check(!any(grepl("^installing", out2)), "the second checkout installs nothing")
check(any(grepl(paste0("found in ", normalizePath(userLib)), out2, fixed = TRUE)),
      "and finds the package in R_LIBS_USER")

if (length(failures)) {
  cat(c(out1, out2), sep = "\n")
  cat(sprintf("setup: %d passed, %d failed\n", 5L - length(failures), length(failures)))
  quit(status = 1L)
}
cat("setup: 5 passed, 0 failed\n")
