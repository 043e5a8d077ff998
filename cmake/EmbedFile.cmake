# Script mode: writes OUTPUT, a C++ file holding the bytes of INPUT as velmora::embedded::SYMBOL.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){32})" "\\1\n    " body "${body}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\n"
     "namespace velmora::embedded {\nnamespace {\nconstexpr char bytes[] = {\n    ${body}'\\0'};\n}\n"
     "extern const std::string_view ${SYMBOL};\n"
     "const std::string_view ${SYMBOL}{bytes, ${size}};\n}  // namespace velmora::embedded\n")
