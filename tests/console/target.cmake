# Target side of the console tests (included by cmake/target/CMakeLists.txt).

# The objects of the loader as this build made them, for the stack bound
# test (stale objects of deleted sources stay out of it).
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/loader_objects.list"
     CONTENT "$<JOIN:$<TARGET_OBJECTS:loader_objects>,\n>\n")
