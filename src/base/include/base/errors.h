// How a failure crosses the seams between the libraries, everywhere but in the window:
//
// - A routine that can fail returns a value that carries the words for its failure beside what
//   it made: an `error` text, empty when it worked (web::Fetched, query::QueryAnswer,
//   cli::NumberCheck, cli::TempFile::Made, parcels::RoundResult's storeError). The caller
//   decides what the failure means for its user; nothing is logged on the way.
// - An exception only where a whole command ends: parcels::StoreError, which the command line
//   turns into one line naming the file and status 2. std::bad_alloc may come from anything.
//
// The window's own routines keep the window's rule: a failure is an empty result (an empty
// text, empty bytes, no picture), never an exception or an error code.
#pragma once
