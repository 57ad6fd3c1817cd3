# The engine's script put into the page, in its <script type="text/plain"> element. Such an element
# ends at the first "</script", which the engine must not hold.
file(READ ${TEMPLATE} page)
file(READ ${ENGINE} engine)
string(FIND "${engine}" "</script" inside)
if(NOT inside EQUAL -1)
  message(FATAL_ERROR "the engine's script holds </script and cannot be inlined")
endif()
string(REPLACE "/*ENGINE*/" "${engine}" page "${page}")
file(WRITE ${PAGE} "${page}")
