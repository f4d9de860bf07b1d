#' @include words.R constructors.R
NULL

#' Read a tree from sentences
#'
#' The inverse of [describeTree()]: builds the cues the sentences name with
#' [cue()] on `data`, and scores the tree ([fftree()]) against
#' `data[[response]]`.
#'
#' The sentences are "If <variable> <test> <value>, predict <class>", one a
#' level in exit order, and a last "Otherwise, predict <class>"; or the one
#' sentence "Always predict <class>" for a tree without a real cue (the
#' positive class: no cues; the negative class: the cue that takes every
#' case). Keywords may be in any case, the comma before "predict" and the
#' final period may be left out. `text` may hold one sentence an element, or
#' several in a string, ended by a period or a semicolon before the next
#' "If", "Otherwise" or "Always" (or a comma after the class), or by a line
#' break.
#'
#' * The variable is a column of `data`, matched as written (names with
#'   spaces or other characters need no quotes; the longest name that fits
#'   is taken), or quoted in backticks. A name, level or class written in
#'   another case is taken when it names only one (`GLU` for `glu`); the
#'   one written exactly as it stands always comes first.
#' * The tests are `>=`, `>`, `<=`, `<`, and `=`, `==` or "is" for equality.
#'   Numbers and date-time variables take all of them; an ordered factor
#'   too, with a level as the value; a factor, character or logical variable
#'   only equality.
#' * A cue that also takes the cases whose value is missing ends its
#'   condition with "or <variable> is missing": `bmi >= 33.25 or bmi is
#'   missing`, `thal is rd or fd or thal is missing`.
#' * A level set is written `thal = {rd, fd}` or `thal is rd or fd`; a
#'   level may be quoted. `NA` is the level `NA` of a factor that has one
#'   (only such a level takes missing values).
#' * Dates, date-times and difftimes are written as [describeTree()]
#'   writes them: `2020-01-31`, `2021-10-31 02:15:00 CET +0100`, `3.5 days`;
#'   or as a number in the column's units. A date-time is read in ISO form;
#'   an offset from UTC after it (`Z`, `+01:00`, `+0100`, `+01`, also after
#'   the zone's abbreviation, which may be the offset itself: `+04 +0400`;
#'   with seconds for a local mean time: `+00:19:32`) fixes the instant; an abbreviation alone is the
#'   column's zone's at that time, which picks the hour of a daylight-saving
#'   change; a zone's name reads the clock in that zone; with nothing the
#'   clock is the column's zone's.
#' * A level is written in double quotes where it would not read back bare
#'   (as [describeTree()] writes it); a quoted value may hold anything but a
#'   double quote, also what would end a sentence. A bare `NA` is the
#'   missing level, `"NA"` the text.
#'
#' Cues only test `>=` and `<=`; a strict test is translated so that it
#' takes exactly the cases the sentence says:
#' * on a number or a difftime, `x > 5` becomes `x >= 5.000000000000001`
#'   (the next double after 5) and `x < 5` becomes `x <= 4.999999999999999`:
#'   exact for every value, in any data;
#' * on a date, `d > 2020-01-31` becomes `d >= 2020-02-01`, and on a
#'   date-time `t > 08:00:00` becomes `t >= 08:00:01`: exact when the values
#'   are whole days (whole seconds), which the training column must hold;
#'   when it holds fractions, a strict test is refused;
#' * on an ordered factor, `>` and `<` take from the next level or up to the
#'   previous one.
#'
#' The tree's statistics are on `data`, which it records ([show()][print-methods]
#' prints "On <data>: bacc ...").
#'
#' A sentence that cannot be read (two that ran together without a period
#' between them are told so, with the text as it would read), a variable not in `data`, a level the
#' variable does not have, a class that is not one of the response's, a
#' test the variable's kind does not take, or a last sentence other than
#' "Otherwise, predict <the default class>" is an error that quotes the
#' sentence. The default class is the one the tree gives the cases no cue
#' takes: the other class than the last cue's.
#'
#' @param text A character vector of sentences, or a string of several.
#' @param data A data frame with the variables and the response.
#' @param response The name of the response column.
#' @param positive The positive class, as for [criterion()].
#' @return A scored `fftree`.
#' @examples
#' d <- MASS::Pima.tr
#' tree <- readTree("If glu >= 123.5, predict Yes. If age > 30, predict Yes.
#'                   Otherwise, predict No.", d, "type", positive = "Yes")
#' tree
#' identical(describeTree(readTree(describeTree(tree), d, "type")), describeTree(tree))
#' @export
readTree <- function(text, data, response, positive = NULL) {
  if (!is.character(text) || anyNA(text)) {
    stop("'text' must be a character vector of sentences", call. = FALSE)
  }
  if (!is.data.frame(data)) stop("'data' must be a data frame", call. = FALSE)
  if (!is.character(response) || length(response) != 1L || is.na(response)) {
    stop("'response' must be the name of a column of 'data'", call. = FALSE)
  }
  if (!response %in% names(data)) {
    stop(sprintf("the response '%s' is not in 'data'", response), call. = FALSE)
  }
  crit <- criterion(data[[response]], positive = positive, name = response)
  tree <- withCallingHandlers(treeFromText(text, data, crit), sentenceError = runOnError)
  tree@scoredOn <- dataLabel(substitute(data))
  tree
}

# The tree the sentences name, scored on data.
treeFromText <- function(text, data, crit) {
  sentences <- splitSentences(text)
  if (!length(sentences)) stop("'text' holds no sentence", call. = FALSE)
  parts <- lapply(sentences, parseSentence)
  kinds <- vapply(parts, `[[`, "", "type")
  preds <- mapply(function(p, s) readClass(p$class, crit, s), parts, sentences)
  last <- length(parts)
  n <- nrow(data)

  if (any(kinds == "always")) {
    i <- which(kinds == "always")[1L]
    if (last > 1L) {
      sentenceError(sentences[i], "\"Always predict ...\" must be the only sentence of a tree")
    }
    cues <- if (preds[i] == 1) list() else list(constantCue(0, n))
    return(fftree(crit, cues))
  }
  early <- which(kinds[-last] == "otherwise")
  if (length(early)) {
    sentenceError(sentences[early[1L]], "\"Otherwise\" must be the last sentence")
  }
  if (kinds[last] != "otherwise") {
    dflt <- if (preds[last] == 0) crit@positive else crit@negative
    sentenceError(sentences[last], sprintf(
      "the last sentence must be \"Otherwise, predict %s\", for the cases no cue takes", dflt))
  }
  cues <- lapply(seq_len(last - 1L), function(i) {
    readCue(parts[[i]]$condition, preds[i], data, sentences[i])
  })
  want <- defaultPred(cues)
  if (preds[last] != want) {
    why <- if (!length(cues)) {
      sprintf("a tree without cues predicts %s; write \"Always predict %s\" for one that always predicts %s",
              crit@positive, crit@negative, crit@negative)
    } else {
      sprintf("the last cue predicts %s, so the cases no cue takes are predicted %s",
              className(crit, cues[[length(cues)]]@pred), className(crit, want))
    }
    sentenceError(sentences[last], why)
  }
  fftree(crit, cues)
}

# An error that quotes the sentence; its class lets readTree() tell sentences
# that ran together.
sentenceError <- function(sentence, message) {
  stop(structure(class = c("sentenceError", "error", "condition"),
                 list(message = sprintf("cannot read \"%s\": %s", sentence, message), call = NULL,
                      sentence = sentence)))
}

# "If glu >= 123.5 predict Yes otherwise predict No" holds two sentences with
# nothing between them, which reads as one that makes no sense: whatever
# went wrong reading it, the error says so, with the sentences as they read.
runOnError <- function(e) {
  fixed <- separateSentences(e$sentence)
  if (identical(fixed, e$sentence)) return()
  stop(sprintf(paste("cannot read \"%s\": it holds more than one sentence; end each with a",
                     "period: \"%s\""), e$sentence, fixed), call. = FALSE)
}

# The sentences with a period between them where they ran together: after
# "predict <class>" a keyword that starts one, when another "predict"
# follows; each starts with a capital and has a comma before "predict".
separateSentences <- function(sentence) {
  runOn <- paste0("(\\b(?i:predict)\\s+\\S.*?)\\s+(", sentenceKeywords, ")(?=.*\\b(?i:predict)\\s)")
  out <- gsub(runOn, "\\1. \\2", sentence, perl = TRUE)
  if (identical(out, sentence)) return(sentence)
  out <- gsub("(^|\\. )(\\w)", "\\1\\U\\2", out, perl = TRUE)
  out <- gsub("(?<=[^,\\s])\\s+(?=(?i:predict)\\b)", ", ", out, perl = TRUE)
  sub("(?<![.])$", ".", out, perl = TRUE)
}

sentenceKeywords <- "(?i:if|otherwise|always)\\b"

# One sentence an element: a period or semicolon ends a sentence where the
# next one starts with a keyword (so 123.5, dates and labels with periods
# stay whole), so does a comma after "predict <class>", and a line break.
splitSentences <- function(text) {
  # a quoted value or class, or a variable in backticks, stays whole
  # whatever it holds ("a. If b", "yes, if asked"): it is set aside while
  # the text is cut. Only quotes after a test, a separator or "predict" open
  # one, so a name like say "hi" is left alone.
  pattern <- paste0("(?:[=<>{,]|\\b(?i:is|or|predict))\\s*\\K\"[^\"]*\"",
                    "|\\b(?i:if)\\s+\\K`[^`]*`")
  found <- regmatches(text, gregexpr(pattern, text, perl = TRUE))
  kept <- unlist(found)
  if (length(kept)) {
    marks <- split(sprintf("\001%d\002", seq_along(kept)), rep(seq_along(found), lengths(found)))
    idx <- which(lengths(found) > 0L)
    regmatches(text[idx], gregexpr(pattern, text[idx], perl = TRUE)) <- unname(marks)
  }
  text <- gsub(paste0("\\.\\s*(?=", sentenceKeywords, ")"), ".\n", text, perl = TRUE)
  text <- gsub(paste0(";\\s*(?=", sentenceKeywords, ")"), "\n", text, perl = TRUE)
  # "..., predict Yes, otherwise predict No": a comma after a class too
  text <- gsub(paste0("(\\b(?i:predict)\\s+[^,\n]+?)\\s*,\\s*(?=", sentenceKeywords, ")"), "\\1\n",
               text, perl = TRUE)
  parts <- trimws(unlist(strsplit(text, "\r\n|\n|\r")))
  parts <- parts[nzchar(parts) & parts != "."]
  for (i in seq_along(kept)) parts <- sub(sprintf("\001%d\002", i), kept[i], parts, fixed = TRUE)
  parts
}

# The kind of sentence, its condition and its class, as written.
parseSentence <- function(sentence) {
  grab <- function(pattern) {
    m <- regmatches(sentence, regexec(pattern, sentence, perl = TRUE))[[1L]]
    if (length(m)) m[-1L] else NULL
  }
  if (!is.null(m <- grab("(?s)^(?i:always)(?:\\s*,\\s*|\\s+)(?i:predict)\\s+(.+)$"))) {
    return(list(type = "always", class = m[1L]))
  }
  if (!is.null(m <- grab("(?s)^(?i:otherwise)(?:\\s*,\\s*|\\s+)(?i:predict)\\s+(.+)$"))) {
    return(list(type = "otherwise", class = m[1L]))
  }
  # a quoted class may hold "predict": the condition ends before it
  if (!is.null(m <- grab("(?s)^(?i:if)\\s+(.+?)(?:\\s*,\\s*|\\s+)(?i:predict)\\s+(\"[^\"]*\"\\.?)$"))) {
    condition <- trimws(sub("\\s*,\\s*$", "", m[1L]))
    if (nzchar(condition)) return(list(type = "if", condition = condition, class = m[2L]))
  }
  # the last "predict" ends the condition, which may hold commas
  if (!is.null(m <- grab("(?s)^(?i:if)\\s+(.+)(?:\\s*,\\s*|\\s+)(?i:predict)\\s+(.+)$"))) {
    condition <- trimws(sub("\\s*,\\s*$", "", m[1L]))
    if (nzchar(condition)) return(list(type = "if", condition = condition, class = m[2L]))
  }
  sentenceError(sentence, paste(
    "a sentence must be \"If <variable> <test> <value>, predict <class>\",",
    "\"Otherwise, predict <class>\" or \"Always predict <class>\""))
}

unquote <- function(s) {
  if (nchar(s) >= 2L && grepl("^([\"'`]).*\\1$", s)) substr(s, 2L, nchar(s) - 1L) else s
}

# 1 for the positive class, 0 for the negative one.
readClass <- function(text, crit, sentence) {
  labels <- c(crit@positive, crit@negative)
  text <- trimws(text)
  tries <- unique(c(text, trimws(sub("\\.$", "", text))))
  tries <- unique(c(tries, vapply(tries, unquote, "")))
  for (t in tries) if (t %in% labels) return(if (t == labels[1L]) 1 else 0)
  for (t in tries) {
    hit <- which(tolower(labels) == tolower(t))
    if (length(hit) == 1L) return(if (hit == 1L) 1 else 0)
  }
  sentenceError(sentence, sprintf("'%s' is not a class of '%s' (%s or %s)", tries[length(tries)],
                                  crit@name, crit@positive, crit@negative))
}

# The end of the message for a name that matches several variables when
# case is ignored.
ambiguity <- function(folded) {
  if (length(folded) < 2L) return("")
  sprintf(" (ignoring case it could be %s)", paste0("'", folded, "'", collapse = " or "))
}

# The variable, the test and the value of a condition.
splitCondition <- function(condition, vars, sentence) {
  op <- "^\\s*(>=|<=|==|=|>|<|(?i:is)(?=\\s|\\{))"
  name <- NULL
  if (startsWith(condition, "`")) {
    close <- regexpr("`", substring(condition, 2L), fixed = TRUE)
    if (close < 0L) sentenceError(sentence, "a backtick is not closed")
    name <- substr(condition, 2L, close)
    rest <- substring(condition, close + 2L)
    if (!name %in% vars) {
      folded <- vars[tolower(vars) == tolower(name)]
      if (length(folded) != 1L) {
        sentenceError(sentence, sprintf("variable '%s' is not in 'data'%s", name, ambiguity(folded)))
      }
      name <- folded
    }
  } else {
    for (v in vars[order(-nchar(vars))]) {
      if (nzchar(v) && startsWith(condition, v)) {
        rest <- substring(condition, nchar(v) + 1L)
        if (grepl(op, rest, perl = TRUE)) {
          name <- v
          break
        }
        other <- regmatches(rest, regexec("^\\s*(!=|<>|=<|=>|!)", rest))[[1L]]
        if (length(other)) {
          sentenceError(sentence, sprintf(
            "'%s' is not a test a cue makes (>=, >, <=, <, =, == or is)", other[2L]))
        }
      }
    }
    if (is.null(name)) {
      # the name written in another case, when only one variable is meant
      folded <- Filter(function(v) {
        nzchar(v) && startsWith(tolower(condition), tolower(v)) &&
          grepl(op, substring(condition, nchar(v) + 1L), perl = TRUE)
      }, vars)
      folded <- folded[nchar(folded) == max(0L, nchar(folded))]
      if (length(folded) > 1L) {
        sentenceError(sentence, sprintf("variable '%s' is not in 'data'%s",
                                        substr(condition, 1L, nchar(folded[1L])), ambiguity(folded)))
      }
      if (length(folded)) {
        name <- folded
        rest <- substring(condition, nchar(name) + 1L)
      }
    }
    if (is.null(name)) {
      guess <- regmatches(condition, regexec("^(.*?)\\s*(>=|<=|==|=|>|<|\\s(?i:is)\\s)",
                                             condition, perl = TRUE))[[1L]]
      if (length(guess) && nzchar(trimws(guess[2L]))) {
        sentenceError(sentence, sprintf("variable '%s' is not in 'data'", trimws(guess[2L])))
      }
      sentenceError(sentence, "no variable and test (>=, >, <=, <, =, == or is) found")
    }
  }
  m <- regmatches(rest, regexec(op, rest, perl = TRUE))[[1L]]
  if (!length(m)) {
    sentenceError(sentence, sprintf("no test (>=, >, <=, <, =, == or is) after '%s'", name))
  }
  value <- trimws(substring(rest, nchar(m[1L]) + 1L))
  if (!nzchar(value)) sentenceError(sentence, sprintf("no value after '%s %s'", name, m[2L]))
  test <- if (tolower(m[2L]) %in% c("=", "==", "is")) "==" else m[2L]
  list(name = name, test = test, written = m[2L], value = value)
}

# The cue a condition names, built on data.
readCue <- function(condition, pred, data, sentence) {
  if (tolower(condition) == "always" && !"always" %in% names(data)) {
    return(constantCue(pred, nrow(data)))
  }
  p <- splitCondition(condition, names(data), sentence)
  x <- data[[p$name]]
  # "bmi >= 33.25 or bmi is missing": the cue takes the missing values too
  # (the variable as written, in backticks, or in another case)
  written <- c(p$name, formatName(p$name), paste0("`", p$name, "`"))
  suffix <- paste0("\\s+(?i:or)\\s+(?i:", paste(escapeRegex(unique(written)), collapse = "|"),
                   ")\\s+(?i:is)\\s+(?i:missing)$")
  missing <- grepl(suffix, p$value, perl = TRUE)
  other <- regmatches(p$value, regexec("\\s+(?i:or)\\s+(.+?)\\s+(?i:is)\\s+(?i:missing)$", p$value,
                                       perl = TRUE))[[1L]]
  if (!missing && length(other) && !is.factor(x) && !is.character(x) && !is.logical(x)) {
    sentenceError(sentence, sprintf(
      "a cue takes the missing values of its own variable only: '%s', not '%s'", p$name, other[2L]))
  }
  if (missing) {
    p$value <- sub(suffix, "", p$value, perl = TRUE)
    if (!nzchar(trimws(p$value))) {
      sentenceError(sentence, sprintf("no value after '%s %s'", p$name, p$written))
    }
  }
  x <- data[[p$name]]
  kind <- tryCatch(variableKind(x, p$name),
                   error = function(e) sentenceError(sentence, conditionMessage(e)))
  test <- p$test
  split <- switch(kind,
    numeric = , time = {
      if (endsWithThen(p$value)) thenError(sentence)
      if (looksLikeSet(p$value)) {
        sentenceError(sentence, sprintf("'%s' is a %s variable: it takes one value, not a set",
                                        p$name, if (kind == "time") "date-time" else "numeric"))
      }
      v <- if (kind == "numeric") readNumber(p$value, sentence) else {
        readTime(p$value, variableProto(x, kind), sentence)
      }
      if (p$written %in% c(">", "<")) {
        test <- if (p$written == ">") ">=" else "<="
        v <- strictThreshold(v, p$written, x, kind, p$name, sentence)
      }
      v
    },
    ordered = {
      lv <- levels(x)
      if (test == "==") {
        readLevels(p$value, lv, sentence, p$name, kind)
      } else {
        code <- readLevels(p$value, lv, sentence, p$name, kind, single = p$written)
        if (p$written == ">") {
          if (code == length(lv)) {
            sentenceError(sentence, sprintf("no level of '%s' is above '%s'", p$name, lv[code]))
          }
          test <- ">="
          code <- code + 1L
        } else if (p$written == "<") {
          if (code == 1L) {
            sentenceError(sentence, sprintf("no level of '%s' is below '%s'", p$name, lv[code]))
          }
          test <- "<="
          code <- code - 1L
        }
        code
      }
    },
    {
      if (test != "==") {
        sentenceError(sentence, sprintf(
          "the test '%s' is not allowed on the %s variable '%s': use =, == or is",
          p$written, kind, p$name))
      }
      tryCatch(readLevels(p$value, variableLevels(x), sentence, p$name, kind),
               sentenceError = function(e) if (endsWithThen(p$value)) thenError(sentence) else stop(e))
    }
  )
  tryCatch(cue(p$name, test, split, pred, data, missing = missing),
           error = function(e) sentenceError(sentence, conditionMessage(e)))
}

# A text matched as it stands inside a regular expression.
escapeRegex <- function(x) gsub("([][{}()+*^$|\\\\?.])", "\\\\\\1", x)

# "If glu >= 123.5, then predict Yes": "then" is no word of a sentence.
endsWithThen <- function(value) grepl("(,\\s*|\\s+)(?i:then)$", value, perl = TRUE)

thenError <- function(sentence) {
  fixed <- sub("\\s*,?\\s*\\b(?i:then)\\s*,?\\s+(?=(?i:predict)\\b)", ", ", sentence, perl = TRUE)
  sentenceError(sentence, sprintf("\"then\" is not read before \"predict\": write \"%s\"", fixed))
}

setSeparator <- "\\s*,\\s*(?:(?i:or)\\s+)?|\\s+(?i:or)\\s+"

looksLikeSet <- function(value) {
  grepl("^\\{.*\\}$", value) || grepl(setSeparator, value, perl = TRUE)
}

readNumber <- function(text, sentence) {
  v <- suppressWarnings(as.numeric(text))
  if (length(v) != 1L || is.na(v)) sentenceError(sentence, sprintf("'%s' is not a number", text))
  v
}

# A value of a time column as a number of its units.
readTime <- function(text, proto, sentence) {
  num <- suppressWarnings(as.numeric(text))
  if (!is.na(num)) return(num)
  fail <- function(what) sentenceError(sentence, sprintf("'%s' is not %s", text, what))
  if (inherits(proto, "difftime")) {
    m <- regmatches(text, regexec("^(\\S+)\\s+(secs|mins|hours|days|weeks)$", text))[[1L]]
    if (!length(m)) fail(sprintf("a time difference such as '3 %s'", units(proto)))
    v <- readNumber(m[2L], sentence)
    return(as.numeric(as.difftime(v, units = m[3L]), units = units(proto)))
  }
  if (inherits(proto, "Date")) {
    if (!grepl("^-?[0-9]+[-/][0-9]{1,2}[-/][0-9]{1,2}$", text)) fail("a date such as 2020-01-31")
    v <- as.Date(gsub("/", "-", text), format = "%Y-%m-%d")
    if (is.na(v)) fail("a date")
    return(as.numeric(unclass(v)))
  }
  tryCatch(readTimeText(text, proto, "the column"),
           error = function(e) sentenceError(sentence, conditionMessage(e)))
}

# A date-time written in ISO form, "2021-10-31 02:15:00", as seconds since
# 1970. What follows the clock says which instant it is: an offset ("Z",
# "+01:00", "+0100", "+01") fixes it, also after a zone ("CET +0100": the
# column's abbreviation at that instant, or a zone with that offset; "+04
# +0400": an abbreviation that is the offset itself, as zones without a
# name of their own abbreviate; "+00:19:32": an offset with seconds); an
# abbreviation alone is the one the column's zone uses at that time, which
# tells the two hours of a daylight-saving change apart ("CET" is the
# abbreviation first, though it names a zone too); a zone's name
# ("Europe/Berlin") reads the clock in that zone; nothing, in the column's
# zone. `name` is what the errors call the column.
readTimeText <- function(text, proto, name) {
  tz <- attr(proto, "tzone")
  tz <- if (is.null(tz)) "" else tz[1L]
  fail <- function(what) stop(sprintf("'%s' is not %s", text, what), call. = FALSE)
  m <- regmatches(text, regexec(paste0(
    "^([0-9]{4}-[0-9]{1,2}-[0-9]{1,2})",
    "(?:[ T]([0-9]{1,2}:[0-9]{2}(?::[0-9]{2}(?:\\.[0-9]*)?)?))?",
    "(?:\\s*(Z)|\\s+([A-Za-z][A-Za-z0-9/_+-]*|[+-][0-9]{2,4}(?=\\s+[+-][0-9])))?",
    "(?:\\s*([+-])([0-9]{2})(?::?([0-9]{2}))?(?::([0-9]{2}))?)?$"), text, perl = TRUE))[[1L]]
  if (!length(m)) fail("a date-time such as 2020-01-31 08:00:00")
  clock <- if (nzchar(m[3L])) m[3L] else "00:00:00"
  if (!grepl(":[0-9]{2}:", clock)) clock <- paste0(clock, ":00")
  zone <- m[5L]
  if (nzchar(m[4L]) || nzchar(m[6L])) {
    # "+01", "+0100" and "+01:00" are all "+0100"; "Z" is "+0000"
    written <- if (nzchar(m[6L])) paste0(m[6L], m[7L], if (nzchar(m[8L])) m[8L] else "00") else "+0000"
    seconds <- (as.numeric(substr(written, 2L, 3L)) * 60 + as.numeric(substr(written, 4L, 5L))) * 60
    # the seconds of a local mean time's offset ("+00:19:32" in Amsterdam
    # before 1937), which %z leaves out
    if (nzchar(m[9L])) seconds <- seconds + as.numeric(m[9L])
    # the clock is UTC plus the offset
    v <- as.POSIXct(paste(m[2L], clock), tz = "UTC", format = "%Y-%m-%d %H:%M:%OS")
    if (is.na(v)) fail("a date-time")
    v <- v - if (startsWith(written, "-")) -seconds else seconds
    # a zone beside the offset must agree with it: the column's abbreviation
    # at that instant, or a zone whose offset it is then
    if (nzchar(zone)) {
      at <- format(v, "%Z", tz = tz)
      named <- zone %in% OlsonNames() && format(v, "%z", tz = zone) == written
      # an abbreviation that is itself an offset ("+04", "+1030") is that offset
      same <- grepl("^[+-][0-9]+$", zone) && substr(paste0(zone, "00"), 1L, 5L) == written
      if (at != zone && !named && !same) {
        stop(sprintf("'%s' is not the time zone of %s (%s) at %s: it is %s there", zone, name,
                     if (nzchar(tz)) tz else "local time", text, at), call. = FALSE)
      }
    }
    return(as.numeric(unclass(v)))
  }
  v <- as.POSIXct(paste(m[2L], clock), tz = tz, format = "%Y-%m-%d %H:%M:%OS")
  if (is.na(v)) fail("a date-time")
  if (!nzchar(zone)) return(as.numeric(unclass(v)))
  # the abbreviation the column's zone uses at that time, an hour either side
  near <- v + c(0, -3600, 3600)
  sameClock <- format(near, "%Y-%m-%d %H:%M:%S") == format(v, "%Y-%m-%d %H:%M:%S")
  fits <- which(format(near, "%Z") == zone & sameClock)
  if (!length(fits)) fits <- which(format(near, "%Z") == zone)
  if (length(fits)) return(as.numeric(unclass(near[fits[1L]])))
  if (zone %in% OlsonNames()) {
    v <- as.POSIXct(paste(m[2L], clock), tz = zone, format = "%Y-%m-%d %H:%M:%OS")
    if (is.na(v)) fail("a date-time")
    return(as.numeric(unclass(v)))
  }
  stop(sprintf("'%s' is not the time zone of %s (%s) at %s", zone, name,
               if (nzchar(tz)) tz else "local time", m[2L]), call. = FALSE)
}

# The >= or <= threshold that takes exactly the cases of `x > v` or `x < v`.
strictThreshold <- function(v, op, x, kind, name, sentence) {
  up <- op == ">"
  if ((up && v == Inf) || (!up && v == -Inf)) {
    sentenceError(sentence, sprintf("'%s %s %s' takes no case", name, op, format(v)))
  }
  if (kind == "time" && !inherits(x, "difftime")) {
    # dates count whole days, date-times whole seconds
    stored <- as.numeric(thresholdValues(x))
    stored <- stored[is.finite(stored)]
    if (any(stored != floor(stored))) {
      sentenceError(sentence, sprintf(paste(
        "'%s' holds fractions of a %s, so '%s' cannot be written as a test the tree",
        "makes: use >= or <="), name, if (inherits(x, "Date")) "day" else "second", op))
    }
    return(if (up) floor(v) + 1 else ceiling(v) - 1)
  }
  nextDouble(v, up)
}

# The double next to x, up or down (C's nextafter).
nextDouble <- function(x, up) {
  if (!is.finite(x)) return(if (up) -.Machine$double.xmax else .Machine$double.xmax)
  if (x == 0) return(if (up) 4.940656458412465e-324 else -4.940656458412465e-324)
  bytes <- as.integer(writeBin(x, raw(), size = 8L, endian = "little"))
  # the magnitude grows when going away from zero
  grow <- (x > 0) == up
  for (i in 1:8) {
    if (grow) {
      if (bytes[i] < 255L) { bytes[i] <- bytes[i] + 1L; break }
      bytes[i] <- 0L
    } else {
      if (bytes[i] > 0L) { bytes[i] <- bytes[i] - 1L; break }
      bytes[i] <- 255L
    }
  }
  readBin(as.raw(bytes), "double", size = 8L, endian = "little")
}

# Level codes named by a value: one level, or a set in braces or with "or";
# only one level after the test `single` (an ordered factor's <, <=, >=, >).
readLevels <- function(value, lv, sentence, name, kind, single = NULL) {
  shown <- formatLabels(quoteLabels(lv))
  findAll <- levelFinder(lv)
  several <- function(piece) {
    sentenceError(sentence, sprintf("'%s' names several levels of '%s'", trimws(piece), name))
  }
  find <- function(piece) {
    code <- findAll(piece)
    if (isTRUE(code == -1L)) several(piece)
    code
  }
  braces <- grepl("^\\{.*\\}$", value)
  inner <- if (braces) trimws(substr(value, 2L, nchar(value) - 1L)) else value
  notLevel <- function(piece) {
    sentenceError(sentence, sprintf("'%s' is not a level of '%s' (levels: %s)", trimws(piece),
                                    name, levelList(shown)))
  }
  if (!is.null(single)) {
    if (braces || is.na(code <- find(inner))) {
      if (!braces && !looksLikeSet(inner)) notLevel(inner)
      sentenceError(sentence, sprintf("the test '%s' on '%s' takes one level, not a set",
                                      single, name))
    }
    return(code)
  }
  inLabel <- gregexpr(setSeparator, shown, perl = TRUE)
  maxSpan <- max(0L, vapply(inLabel, function(m) sum(m > 0L), 1L)) + 1L
  parses <- levelParses(inner, findAll, maxSpan, several)
  if (length(parses) > 1L) {
    sentenceError(sentence, sprintf("'%s' can be read as different levels of '%s'", inner, name))
  }
  if (length(parses) == 1L) return(sort(unique(parses[[1L]])))
  pieces <- strsplit(inner, setSeparator, perl = TRUE)[[1L]]
  bad <- pieces[is.na(vapply(pieces, find, 1L))]
  notLevel(if (length(bad)) bad[1L] else inner)
}

# The levels in an error: all of a few, the first of many.
levelList <- function(shown, most = 20L) {
  if (length(shown) <= most) return(paste(shown, collapse = ", "))
  sprintf("%s, ... (+%d more)", paste(shown[seq_len(most)], collapse = ", "), length(shown) - most)
}

# A function from pieces of text to the codes of the levels they name: NA
# for none, -1 for a piece that names several. A piece is taken as written
# first, then unquoted, then in another case when only one level is meant;
# a bare NA is the missing level (the text "NA" is written quoted). One
# look-up for all pieces, so that a set of thousands of levels is quick.
levelFinder <- function(lv) {
  missing <- which(is.na(lv))
  lower <- tolower(lv)
  folded <- lower %in% lower[duplicated(lower, incomparables = NA)]
  function(pieces) {
    pieces <- trimws(pieces)
    text <- vapply(pieces, unquote, "", USE.NAMES = FALSE)
    bare <- text == pieces
    out <- rep(NA_integer_, length(pieces))
    if (length(missing)) out[bare & pieces == "NA"] <- missing
    for (key in list(pieces, text)) {
      todo <- is.na(out)
      out[todo] <- match(key[todo], lv, incomparables = NA)
    }
    for (key in list(pieces, text)) {
      todo <- is.na(out)
      hit <- match(tolower(key[todo]), lower, incomparables = NA)
      out[todo] <- ifelse(!is.na(hit) & folded[hit], -1L, hit)
    }
    if (length(missing)) out[is.na(out) & bare & tolower(pieces) == "na"] <- missing
    out
  }
}

# The ways (at most two) to cut `text` into known levels at separators,
# counted from the end so that a set of thousands of levels takes one pass:
# a level holds at most `maxSpan` separators, which bounds each piece.
# `findAll` gives the codes of pieces (levelFinder()); `several` is called
# on a piece that names several levels when a parse needs it.
levelParses <- function(text, findAll, maxSpan, several) {
  seps <- gregexpr(setSeparator, text, perl = TRUE)[[1L]]
  starts <- if (seps[1L] > 0L) as.integer(seps) else integer()
  ends <- starts + attr(seps, "match.length") - 1L
  S <- length(starts)
  # piece j starts at begin[j]; a piece that ends at cut e stops at last[e]
  begin <- c(1L, ends + 1L)
  last <- c(starts - 1L, nchar(text))
  # every piece a parse may use, looked up at once: from j to e
  from <- rep(seq_len(S + 1L), each = maxSpan + 1L)
  to <- from + rep(0:maxSpan, S + 1L)
  keep <- to <= S + 1L
  from <- from[keep]
  to <- to[keep]
  pieces <- substring(text, begin[from], last[to])
  codes <- findAll(pieces)
  ways <- integer(S + 2L)  # parses of the text from piece j on, at most 2
  ways[S + 2L] <- 1L
  code <- integer(S + 1L)
  after <- integer(S + 1L)
  byStart <- split(seq_along(from), from)
  for (j in rev(seq_len(S + 1L))) {
    for (i in byStart[[j]]) {
      e <- to[i]
      k <- codes[i]
      if (!ways[e + 1L] || is.na(k)) next
      if (k == -1L) several(pieces[i])
      if (!ways[j]) {
        code[j] <- k
        after[j] <- e + 1L
      }
      ways[j] <- min(2L, ways[j] + ways[e + 1L])
    }
  }
  if (!ways[1L]) return(list())
  codes <- integer()
  j <- 1L
  while (j <= S + 1L) {
    codes <- c(codes, code[j])
    j <- after[j]
  }
  rep(list(codes), ways[1L])
}
