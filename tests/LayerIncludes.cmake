# Fails when a lower layer includes a higher one: the core library (src/platform,
# src/support, src/wizard/core) must build without the window, and the window
# (src/ui) talks to the database only through the engine.
file(GLOB_RECURSE core_files ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/support/*.h
  ${SOURCE_DIR}/support/*.cpp ${SOURCE_DIR}/wizard/core/*.h ${SOURCE_DIR}/wizard/core/*.cpp)
file(GLOB ui_files ${SOURCE_DIR}/ui/*.h ${SOURCE_DIR}/ui/*.cpp)
set(offences "")
foreach(file ${core_files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](ui/|ui_|wizard/[A-Za-z_]+\\.h)")
  foreach(line ${lines})
    string(APPEND offences "${file}: ${line}\n")
  endforeach()
endforeach()
foreach(file ${ui_files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]platform/firebird/")
  foreach(line ${lines})
    string(APPEND offences "${file}: ${line}\n")
  endforeach()
endforeach()
if(offences)
  message(FATAL_ERROR "Includes across the layers:\n${offences}")
endif()
message(STATUS "Layers kept")
