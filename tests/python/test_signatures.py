"""What help(), inspect.signature(), IDEs and type checkers read: every
public function and method signs as an ordinary Python one, as the stubs
say, also bound to an open Terminal; the names are kwelo's own."""
import ast
import inspect
import pathlib
import pickle
import pydoc

import kwelo

P = inspect.Parameter
STUBS = pathlib.Path(kwelo.__file__).with_name("__init__.pyi")


def stub_definitions():
    """{"pack": FunctionDef, "Terminal.show": FunctionDef, ...} from the stubs."""
    found = {}
    for node in ast.parse(STUBS.read_text()).body:
        if isinstance(node, ast.FunctionDef):
            found[node.name] = node
        elif isinstance(node, ast.ClassDef):
            for member in node.body:
                if isinstance(member, ast.FunctionDef):
                    found[f"{node.name}.{member.name}"] = member
    return found


def is_property(definition):
    return any(isinstance(d, ast.Name) and d.id == "property" for d in definition.decorator_list)


def stub_parameters(definition):
    """(name, kind, default) of each parameter as the stub writes it."""
    arguments = definition.args
    positional = arguments.posonlyargs + arguments.args
    defaults = [P.empty] * (len(positional) - len(arguments.defaults)) + [ast.literal_eval(d)
                                                                         for d in arguments.defaults]
    parameters = [(a.arg, P.POSITIONAL_ONLY if a in arguments.posonlyargs else P.POSITIONAL_OR_KEYWORD, default)
                  for a, default in zip(positional, defaults)]
    if arguments.vararg:
        parameters.append((arguments.vararg.arg, P.VAR_POSITIONAL, P.empty))
    for a, default in zip(arguments.kwonlyargs, arguments.kw_defaults):
        parameters.append((a.arg, P.KEYWORD_ONLY, P.empty if default is None else ast.literal_eval(default)))
    if arguments.kwarg:
        parameters.append((arguments.kwarg.arg, P.VAR_KEYWORD, P.empty))
    return parameters


def parameters(function):
    return [(p.name, p.kind, p.default) for p in inspect.signature(function).parameters.values()]


def runtime(qualified_name):
    owner, _, name = qualified_name.rpartition(".")
    found = getattr(getattr(kwelo, owner) if owner else kwelo, name)
    return found.fget if isinstance(found, property) else found


def test_every_function_and_method_signs_as_its_stub():
    definitions = stub_definitions()
    assert {"pack", "unpack", "ports", "Terminal.show", "Terminal.close", "Refused.__init__"} <= definitions.keys()
    for name, definition in definitions.items():
        assert parameters(runtime(name)) == stub_parameters(definition), name
        if is_property(definition):
            assert isinstance(inspect.getattr_static(kwelo.Terminal, definition.name), property), name
    for name, member in vars(kwelo.Terminal).items():
        if not name.startswith("_") or name in ("__init__", "__enter__", "__exit__"):
            assert f"Terminal.{name}" in definitions or name == "on_exchange", f"no stub for Terminal.{name}"


def test_methods_bound_to_an_open_terminal_sign_without_self(terminal):
    assert str(inspect.signature(terminal.print)) == "(text)"
    assert str(inspect.signature(terminal.close)) == "()"
    for name, definition in stub_definitions().items():
        owner, _, method = name.partition(".")
        if owner == "Terminal" and not is_property(definition) and method != "__init__":
            assert parameters(getattr(terminal, method)) == stub_parameters(definition)[1:], name


def test_help_reads_like_ordinary_python_functions():
    for thing, opening in ((kwelo.pack, "pack(picture, *, fit=False, threshold=None, dither=None, invert=False"),
                           (kwelo.Terminal, "show(self, picture, *, fit=False"),
                           (kwelo.Terminal.close, "close(self)"),
                           (kwelo.ports, "ports(*, sysfs_root='/sys', dev_root='/dev', proc_root='/proc', simulator_dir=None)")):
        text = pydoc.render_doc(thing, renderer=pydoc.plaintext)
        assert opening in text, text
        for word in ("PyCapsule", "pybind11", "_kwelo", "built-in"):
            assert word not in text, (thing, word)


def test_help_and_stubs_describe_the_module():
    assert "Terminal" in kwelo.__doc__
    assert "progress" in kwelo.Terminal.show.__doc__
    assert kwelo.__version__.count(".") == 2
    assert STUBS.exists() and STUBS.with_name("py.typed").exists()
    for name in ("Terminal", "pack", "unpack", "Refused", "text_page", "on_exchange"):
        assert name in STUBS.read_text()
    for name in dir(kwelo):
        if not name.startswith("_"):
            assert name in STUBS.read_text(), name


def test_the_names_are_kwelos_own():
    assert sorted(kwelo.__all__) == sorted(name for name in dir(kwelo) if not name.startswith("_"))
    for name in kwelo.__all__:
        thing = getattr(kwelo, name)
        if callable(thing):
            assert thing.__module__ == "kwelo", name
    assert repr(kwelo.Terminal) == "<class 'kwelo.Terminal'>"
    refused = pickle.loads(pickle.dumps(kwelo.Refused("terminal status 07", 7)))
    assert type(refused) is kwelo.Refused and refused.status == 7 and str(refused) == "terminal status 07"


def test_a_terminal_tells_its_path_in_its_repr(sim):
    terminal = kwelo.Terminal(sim.path)
    assert repr(terminal) == f"<kwelo.Terminal {sim.path!r}>"
    terminal.close()
    assert repr(terminal) == f"<kwelo.Terminal {sim.path!r} closed>"
