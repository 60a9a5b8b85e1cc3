# The Kestal4 family: its blocks use the driver's own record header. Devbridge links the driver
# and binds its functions from that library's handle, never from the flat symbol space.
target_sources(devbridge_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/UKestal4Chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/UKestal4Driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/UKestal4Labels.cpp)
target_link_libraries(devbridge_core PUBLIC kestal4_records)
target_link_libraries(Devbridge PRIVATE Kestal4)
