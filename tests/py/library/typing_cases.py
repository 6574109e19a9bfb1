# typing: annotated code imports and runs; hints, aliases and the runtime
# helpers behave as in CPython at run time.
from typing import (Any, Callable, ClassVar, Dict, Final, Generic, Iterable, Iterator, List, Literal,
                    NamedTuple, NewType, Optional, Protocol, Sequence, Tuple, TypedDict, TypeVar, Union,
                    cast, overload, final, get_args, get_origin, TYPE_CHECKING, AnyStr, Text)
import typing

T = TypeVar("T")
K = TypeVar("K", bound=int)
V_co = TypeVar("V_co", covariant=True)
print(T, V_co, T.__name__, K.__bound__ is int, AnyStr.__constraints__, Text is str, TYPE_CHECKING)

Vector = List[float]
Handler = Callable[[int, str], Optional[bool]]


def scale(factor: float, v: Vector) -> Vector:
    return [factor * x for x in v]


def first(items: Sequence[T]) -> Optional[T]:
    return items[0] if items else None


count: int = 0
names: Dict[str, List[int]] = {"a": [1]}


class Stack(Generic[T]):
    limit: ClassVar[int] = 10

    def __init__(self) -> None:
        self.items: List[T] = []

    def push(self, item: T) -> None:
        self.items.append(item)

    def pop(self) -> T:
        return self.items.pop()


class Base:
    pass


class Derived(Base, Generic[K]):
    pass


class Greeter(Protocol):
    def greet(self, who: str) -> str:
        ...


class Loud(Protocol[T]):
    pass


class English:
    def greet(self, who: str) -> str:
        return "hello " + who


s = Stack()
s.push(1)
s.push(2)
print(scale(2, [1, 2]), first("xyz"), first([]), s.pop(), Stack.limit, count, names)
print(English().greet("you"), issubclass(Stack, object), Loud.__name__, Derived.__bases__[0] is Base)

print(get_origin(List[int]) is list, get_args(Dict[str, int]) == (str, int), get_origin(Union[int, str]) is Union)
print(get_args(Optional[int]) == (int, type(None)), get_args(Handler)[0] == [int, str], get_origin(int), get_args(int))
print(get_args(Literal["a", "b"]), get_origin(Tuple[int, ...]) is tuple, get_args(Tuple[int, ...]))
print(repr(Any), repr(List[int]), repr(Optional[str]), repr(Dict[str, List[int]]), repr(Tuple[int, ...]))
print(List[int] == List[int], List[int] == List[str], typing.Mapping is typing.Mapping, hasattr(typing, "Iterable"))
for form in (Any, List, Dict, Optional):
    try:
        form()
    except TypeError as e:
        print("TypeError", e)
try:
    typing.NoSuchName
except AttributeError as e:
    print("AttributeError")

UserId = NewType("UserId", int)
uid = UserId(5)
print(uid, type(uid).__name__, UserId.__supertype__ is int, UserId.__name__)
print(cast(List[int], "not checked"), cast("str", 3))

Point = NamedTuple("Point", [("x", int), ("y", int)])
p = Point(1, 2)
print(p, p.x + p.y)


class Movie(TypedDict):
    name: str
    year: int


m = Movie(name="Blade Runner", year=1982)
print(m, m["year"], isinstance(m, dict))
Album = TypedDict("Album", {"title": str})
print(Album(title="X"))


@overload
def double(x: int) -> int:
    ...


@overload
def double(x: str) -> str:
    ...


def double(x):
    return x * 2


print(double(2), double("ab"))


@final
class Leaf:
    @final
    def done(self) -> bool:
        return True


print(Leaf().done())
MAX: Final = 3
print(MAX)
