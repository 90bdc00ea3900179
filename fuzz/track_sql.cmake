target_link_libraries(fuzz_track_sql PRIVATE SQLite::SQLite3)
