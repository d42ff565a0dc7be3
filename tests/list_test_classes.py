"""Prints the test classes of a unittest file, one per line, so that CMake
can make each a test of its own and ctest -j can spread them. Read from
the source, without importing it: a class counts when it, or a class of
the same file it derives from, has a test_ method."""
import ast
import sys

tree = ast.parse(open(sys.argv[1]).read())
classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}


def has_tests(node):
    if any(isinstance(item, ast.FunctionDef) and item.name.startswith("test_") for item in node.body):
        return True
    return any(isinstance(b, ast.Name) and b.id in classes and has_tests(classes[b.id]) for b in node.bases)


print("\n".join(name for name, node in classes.items() if has_tests(node)))
