% Please edit documentation in R/plot-family.R
\name{plot.fftrees}
\alias{plot.fftrees}
\title{Plot a family of trees in ROC space}
\usage{
\method{plot}{fftrees}(
  x,
  newdata = NULL,
  others = NULL,
  main = NULL,
  greyscale = FALSE,
  cex = 1,
  col = NULL,
  ...
)
}
\arguments{
\item{x}{An \code{fftrees} object: a list with \code{trees} (scored \code{fftree}s),
\code{stats} (one row per tree with at least \code{sens} and \code{spec}), \code{best} (the
index of the best tree) and \code{goal} (the goal's name).}

\item{newdata}{A data frame with the response and the cues' variables, to
score the trees on.}

\item{others}{Other classifiers' figures: a named list of named vectors or
one-row data frames with \code{sens} and \code{spec} (such as \code{\link[=classStats]{classStats()}}
returns), or a data frame with columns \code{sens} and \code{spec} and the names in
a column \code{model} or in its row names.}

\item{main}{A title; by default the response, its positive class and the
number of trees.}

\item{greyscale}{Draw in greys only.}

\item{cex}{The size of the text, relative to the default.}

\item{col}{Two colours: the trees' and the other classifiers' (or a
palette function that gives them).}

\item{...}{Unused.}
}
\value{
\code{x}, invisibly.
}
\description{
Each tree of the family is a point at its false alarm rate (1 -
specificity) and hit rate (sensitivity), labelled by its number; the
trees are joined in order, from the most specific to the most sensitive,
and the best tree for the family's goal is ringed. Other classifiers can
be set beside them (\code{others}), and the chance diagonal is dashed. The key
lists the trees' figures and the best tree in words.
}
\details{
With \code{newdata} each tree is scored on those cases as well (\code{\link[=scoreTree]{scoreTree()}})
and drawn as a hollow point joined to its training point.
}
