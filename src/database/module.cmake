target_link_libraries(tovi_${name} PUBLIC PkgConfig::SQLITE)
