#pragma once

// A component written as users write them, for folding ranges: its
// generated code opens with the injected helpers on the line of the first
// statement.

namespace tovix_lsp::testing_support {

inline constexpr const char* FOLD_TEXT =
    "--!strict\n"
    "local create = require(script.create)\n"
    "\n"
    "local function Card(props: { title: string, count: number })\n"
    "\tlocal rows = {\n"
    "\t\t\"a\",\n"
    "\t\t\"b\",\n"
    "\t}\n"
    "\treturn <Frame Size={UDim2.fromScale(1, 1)} {props}>\n"
    "\t\t<TextLabel Text={props.title}/>\n"
    "\t\t<TextLabel>{#rows} rows</TextLabel>\n"
    "\t\t<TextButton\n"
    "\t\t\tText=\"Go\"\n"
    "\t\t\tActivated={function()\n"
    "\t\t\t\tprint(\"go\")\n"
    "\t\t\tend}\n"
    "\t\t/>\n"
    "\t</Frame>\n"
    "end\n"
    "\n"
    "local list = <Frame>\n"
    "\t<UIListLayout/>\n"
    "</Frame>\n"
    "\n"
    "return Card\n";

}  // namespace tovix_lsp::testing_support
