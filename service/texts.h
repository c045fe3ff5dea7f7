#pragma once

// Every refusal text the service sends, in Russian (the client's source
// language). Each one is also in the client's dictionaries.
namespace service::texts {

inline constexpr char BAD_JSON[] = "Запрос не похож на JSON-объект";
inline constexpr char JSON_ENCODING[] = "Запрос не в кодировке UTF-8";
inline constexpr char JSON_CONTROL[] = "В строке запроса недопустимый управляющий символ";
inline constexpr char JSON_ESCAPE[] = "В строке запроса недопустимая escape-последовательность";
inline constexpr char JSON_SURROGATE[] = "В строке запроса непарный суррогат UTF-16";
inline constexpr char TOO_LARGE[] = "Слишком большой запрос";
inline constexpr char NOT_FOUND_PATH[] = "Нет такого адреса";
inline constexpr char INTERNAL[] = "Внутренняя ошибка сервера";
inline constexpr char NO_TOKEN[] = "Нужно войти заново";
inline constexpr char NEED_PARENT[] = "Это может сделать только родитель";
inline constexpr char NEED_CHILD[] = "Это может сделать только ребёнок";
inline constexpr char OVERLOADED[] = "Сервер перегружен, попробуйте чуть позже";
inline constexpr char TOO_MANY[] = "Слишком много попыток, попробуйте через несколько минут";
inline constexpr char BUSY[] = "Сервер занят, попробуйте ещё раз";
inline constexpr char DATABASE_UNAVAILABLE[] = "Сервер сейчас не может сохранять данные, попробуйте позже";

inline constexpr char BAD_LOGIN[] = "Неверное название семьи, имя или пароль";
inline constexpr char BAD_KEY[] = "Ключ не подходит или устарел";
inline constexpr char FAMILY_TAKEN[] = "Семья с таким названием уже есть";
inline constexpr char PARENT_TAKEN[] = "В семье уже есть родитель с таким именем";

inline constexpr char FIELD_FAMILY_NAME[] = "Название семьи: от 1 до 80 символов";
inline constexpr char FIELD_PARENT_NAME[] = "Имя родителя: от 1 до 60 символов";
inline constexpr char FIELD_PASSWORD[] = "Пароль должен быть не короче 10 символов";
inline constexpr char FIELD_KEY[] = "Укажите ключ";
inline constexpr char FIELD_CHILD_NAME[] = "Имя ребёнка: от 1 до 60 символов";
inline constexpr char FIELD_CHILD_ID[] = "Выберите ребёнка";
inline constexpr char FIELD_TITLES[] = "Список дел: от 1 до 50 названий";
inline constexpr char FIELD_TITLE[] = "Название: от 1 до 120 символов";
inline constexpr char FIELD_CADENCE[] = "Период: один раз, каждый день, неделю или месяц";
inline constexpr char FIELD_POINTS[] = "Звёзды: целое число от 1 до 10000";
inline constexpr char FIELD_COST[] = "Цена: целое число от 1 до 10000";
inline constexpr char FIELD_DOMAIN[] = "Награда бывает за дела или за учёбу";
inline constexpr char FIELD_DESCRIPTION[] = "Описание: не длиннее 500 символов";
inline constexpr char FIELD_NOTHING_TO_CHANGE[] = "Укажите, что изменить";
inline constexpr char FIELD_REASON[] = "Причина: не длиннее 200 символов";
inline constexpr char FIELD_IDS[] = "Выберите от 1 до 100 дел";
inline constexpr char FIELD_GOAL[] = "Цель: награда или ничего";
inline constexpr char FIELD_OWN_PASSWORD[] = "Введите свой пароль";
inline constexpr char FIELD_BEFORE[] = "before: номер записи";
inline constexpr char FIELD_LIMIT[] = "limit: целое число от 1 до 100";
inline constexpr char FIELD_SINCE[] = "since: целое число";
inline constexpr char FIELD_WAIT[] = "wait: целое число секунд";

inline constexpr char NO_CHILD[] = "Ребёнок не найден";
inline constexpr char NO_TASK[] = "Дело не найдено";
inline constexpr char NO_REWARD[] = "Награда не найдена";
inline constexpr char NO_REDEMPTION[] = "Заказ награды не найден";
inline constexpr char NO_RULE[] = "Повторяющееся дело не найдено";

inline constexpr char TASK_NOT_AVAILABLE[] = "Это дело уже отправлено или выполнено";
inline constexpr char TASK_NOT_SUBMITTED[] = "Это дело не ждёт проверки";
inline constexpr char TASK_LAPSED[] = "Срок этого дела прошёл";
inline constexpr char REWARD_ORDERED[] = "Эта награда уже заказана";
inline constexpr char NOT_ENOUGH_STARS[] = "Не хватает звёзд";
inline constexpr char ALREADY_DELIVERED[] = "Эта награда уже выдана";
inline constexpr char TASK_PAUSED[] = "Это дело сейчас на паузе";
inline constexpr char TASK_ALREADY_APPROVED[] = "Это дело уже одобрено";
inline constexpr char ORDER_CLOSED[] = "Этот заказ уже отменён";
inline constexpr char BAD_PASSWORD[] = "Неверный пароль";

} // namespace service::texts
