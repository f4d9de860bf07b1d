test_that("the test PostgreSQL server starts, answers on 127.0.0.1 and stops without a trace", {
  con <- postgresConnection()
  expect_identical(DBI::dbGetQuery(con, "SELECT 1 AS one")$one, 1L)
  # a server of its own, so that the run's shared one keeps running
  server <- startPostgres()
  expect_true(dir.exists(server$dir))
  info <- DBI::dbGetInfo(server$con)
  expect_identical(as.integer(info$port), as.integer(server$port))
  expect_identical(info$host, "127.0.0.1")
  expect_identical(DBI::dbGetQuery(server$con, "SHOW listen_addresses")[[1]], "127.0.0.1")
  server$stop()
  expect_false(dir.exists(server$dir))
  expect_error(DBI::dbConnect(RPostgres::Postgres(), host = "127.0.0.1", port = server$port,
                              user = "zoroze", dbname = "postgres"))
})
