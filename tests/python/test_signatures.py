"""What help(), inspect.signature(), IDEs and type checkers read: every
public function and method signs as an ordinary Python one (a coroutine
function where the stub says async), as the stubs say, also bound to an
open Terminal or AsyncTerminal; the names are kwelo's own."""
import ast
import asyncio
import importlib.util
import inspect
import pathlib
import pickle
import pydoc
import types

import kwelo

P = inspect.Parameter
STUBS = pathlib.Path(kwelo.__file__).with_name("__init__.pyi")
LUMA_STUBS = STUBS.with_name("luma.pyi")
HAVE_LUMA = importlib.util.find_spec("luma") is not None and importlib.util.find_spec("luma.core") is not None
if HAVE_LUMA:
    import kwelo.luma
FUNCTIONS = (ast.FunctionDef, ast.AsyncFunctionDef)
CLASSES = ("Terminal", "AsyncTerminal")


def stub_definitions():
    """{"pack": FunctionDef, "Terminal.show": FunctionDef, "luma.device.display": ...}
    from the stubs."""
    found = {}
    for stubs, prefix in ((STUBS, ""), (LUMA_STUBS, "luma.")):
        if prefix and not HAVE_LUMA:
            continue
        for node in ast.parse(stubs.read_text()).body:
            if isinstance(node, FUNCTIONS):
                found[prefix + node.name] = node
            elif isinstance(node, ast.ClassDef):
                for member in node.body:
                    if isinstance(member, FUNCTIONS):
                        found[f"{prefix}{node.name}.{member.name}"] = member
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
    found = kwelo
    for part in owner.split(".") if owner else []:
        found = getattr(found, part)
    found = inspect.getattr_static(found, name) if owner else getattr(found, name)
    return found.fget if isinstance(found, property) else found


def classes():
    """(stub prefix, class) of each public class with methods of its own."""
    found = [(name, getattr(kwelo, name)) for name in CLASSES]
    return found + ([("luma.device", kwelo.luma.device)] if HAVE_LUMA else [])


def test_every_function_and_method_signs_as_its_stub():
    definitions = stub_definitions()
    assert {"pack", "unpack", "ports", "Terminal.show", "Terminal.close", "Terminal.keys", "AsyncTerminal.show",
            "AsyncTerminal.keys", "Refused.__init__"} <= definitions.keys()
    assert not HAVE_LUMA or {"luma.device.__init__", "luma.device.display"} <= definitions.keys()
    for name, definition in definitions.items():
        function = runtime(name)
        assert parameters(function) == stub_parameters(definition), name
        assert inspect.iscoroutinefunction(function) == isinstance(definition, ast.AsyncFunctionDef), name
        if is_property(definition):
            owner = runtime(name.rpartition(".")[0])
            assert isinstance(inspect.getattr_static(owner, definition.name), property), name
    for prefix, cls in classes():
        for name, member in vars(cls).items():
            if not name.startswith("_") or name in ("__init__", "__enter__", "__exit__", "__aenter__", "__aexit__"):
                assert f"{prefix}.{name}" in definitions or name == "on_exchange", f"no stub for {prefix}.{name}"


def test_methods_bound_to_an_open_terminal_sign_without_self(terminal):
    assert str(inspect.signature(terminal.print)) == "(text)"
    assert str(inspect.signature(terminal.close)) == "()"
    for name, definition in stub_definitions().items():
        owner, _, method = name.partition(".")
        if owner == "Terminal" and not is_property(definition) and method != "__init__":
            assert parameters(getattr(terminal, method)) == stub_parameters(definition)[1:], name


def test_methods_bound_to_an_open_async_terminal_sign_without_self(sim):
    async def check():
        async with kwelo.AsyncTerminal(sim.path) as bound:
            assert str(inspect.signature(bound.print)) == "(text)"
            assert str(inspect.signature(bound.keys)) == "(interval=0.05)"
            for name, definition in stub_definitions().items():
                cls, _, method = name.partition(".")
                if cls == "AsyncTerminal" and not is_property(definition) and method != "__init__":
                    assert parameters(getattr(bound, method)) == stub_parameters(definition)[1:], name
    asyncio.run(check())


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
        if not name.startswith("_") and not isinstance(getattr(kwelo, name), types.ModuleType):
            assert name in STUBS.read_text(), name
    assert "asyncio" in kwelo.AsyncTerminal.__doc__ and "interval" in kwelo.AsyncTerminal.keys.__doc__
    if HAVE_LUMA:
        assert "lit pixel" in kwelo.luma.device.__doc__ and "contrast" in kwelo.luma.device.contrast.__doc__


def test_the_names_are_kwelos_own():
    public = [name for name in dir(kwelo) if not name.startswith("_")
              and not isinstance(getattr(kwelo, name), types.ModuleType)]  # kwelo.luma once imported
    assert sorted(kwelo.__all__) == sorted(public)
    for name in kwelo.__all__:
        thing = getattr(kwelo, name)
        if callable(thing):
            assert thing.__module__ == "kwelo", name
    assert repr(kwelo.Terminal) == "<class 'kwelo.Terminal'>"
    assert repr(kwelo.AsyncTerminal) == "<class 'kwelo.AsyncTerminal'>"
    refused = pickle.loads(pickle.dumps(kwelo.Refused("terminal status 07", 7)))
    assert type(refused) is kwelo.Refused and refused.status == 7 and str(refused) == "terminal status 07"


def test_a_terminal_tells_its_path_in_its_repr(sim):
    terminal = kwelo.Terminal(sim.path)
    assert repr(terminal) == f"<kwelo.Terminal {sim.path!r}>"
    terminal.close()
    assert repr(terminal) == f"<kwelo.Terminal {sim.path!r} closed>"
