# The Kestal6 family: its blocks use the driver's own record header. Devbridge links the driver
# (the dynamic linker then finds it beside Devbridge through RPATH $ORIGIN) and binds its
# functions from that library's handle, never from the flat symbol space.
target_sources(devbridge_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/UFactoryPassCode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/UKestal6Chip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/UKestal6Driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/UKestal6Labels.cpp)
target_link_libraries(devbridge_core PUBLIC kestal6_records)

# Devbridge loads only beside its chip drivers (kept by --no-as-needed, whether or not it names a
# symbol of theirs).
target_link_libraries(Devbridge PRIVATE Kestal6)
# Built as installed: the drivers are found beside Devbridge and nowhere else.
set_target_properties(Devbridge PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
