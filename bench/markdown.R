# A data frame as a Markdown table, numbers to three significant digits;
# shared by the benchmark scripts.
fmt <- function(df) {
  if (is.null(df) || !nrow(df)) return("(not run)")
  num <- vapply(df, is.numeric, logical(1))
  df[num] <- lapply(df[num], function(v) signif(v, 3))
  header <- paste0("| ", paste(names(df), collapse = " | "), " |")
  sep <- paste0("|", paste(rep("---", ncol(df)), collapse = "|"), "|")
  body <- apply(df, 1, function(r) paste0("| ", paste(trimws(r), collapse = " | "), " |"))
  c(header, sep, body)
}
